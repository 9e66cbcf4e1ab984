// JSON text, written in one place: a string literal and a number. Every JSON
// panelhost writes (validate --json, describe --json, the live panel's
// answers) quotes its texts here.
#pragma once

#include <string>
#include <string_view>

namespace panelhost {

// What the bytes above ASCII in a text are. Panelhost's own texts (paths,
// messages) are UTF-8 and pass through as they are; a module's texts are
// single bytes of no known code page, and each such byte is written as the
// Latin-1 character of that number (\u00XX), so the JSON stays valid UTF-8.
enum class HighBytes { kUtf8, kLatin1 };

// A JSON string literal of `text`, quotes included: '"' and '\' escaped,
// newline and tab as \n and \t, other control characters (and DEL) as \u00xx.
std::string JsonString(std::string_view text, HighBytes high = HighBytes::kUtf8);

// A JSON number with every digit a double holds (%.17g); NaN and the
// infinities, which JSON lacks, become null.
std::string JsonNumber(double value);

}  // namespace panelhost

/*
 * Writes JSON text: a string is copied byte by byte into quotes, with each byte either kept or
 * escaped, and a number is printed with 17 significant digits, or as null when it is not finite.
 */
#include "host/core/json.h"

#include <cmath>
#include <cstdio>

namespace panelhost {

std::string JsonString(std::string_view text, HighBytes high) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && high == HighBytes::kLatin1)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace panelhost

// Names the host's reports give to record values: a word in hex, an element
// kind, a mouse cursor. Shared by the checks and describe, so a finding and a
// description call the same thing by the same name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/records.h"

namespace panelhost {

// "0x1F": upper-case hex digits, no leading zeros.
inline std::string Hex(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}

// "static image", "needle", "string", "slider", "icon"; "element" for a kind
// the records do not define.
inline const char* KindName(std::uint32_t kind) {
  switch (kind) {
    case gauge::kStaticImage:
      return "static image";
    case gauge::kNeedle:
      return "needle";
    case gauge::kString:
      return "string";
    case gauge::kSlider:
      return "slider";
    case gauge::kIcon:
      return "icon";
    default:
      return "element";
  }
}

// "none", "step up", "step down", "button", or the number.
inline std::string CursorName(std::uint32_t cursor) {
  switch (cursor) {
    case gauge::kNoCursor:
      return "none";
    case gauge::kCursorStepUp:
      return "step up";
    case gauge::kCursorStepDown:
      return "step down";
    case gauge::kCursorButton:
      return "button";
    default:
      return std::to_string(cursor);
  }
}

}  // namespace panelhost

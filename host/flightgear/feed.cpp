/*
 * Checks and parses one FlightGear datagram, writes the line that sets its controls, and makes
 * datagrams printable for messages. ReadFeedLine caps the size with MaxFeedBytes, splits on
 * commas, checks the magic and the field count, then parses each remaining field as a double: the
 * first two are the pause and start flags and the rest are property values in mapping order.
 * Excerpt quotes a bad field inside the problem text.
 */
#include "host/flightgear/feed.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace panelhost::flightgear {

// Example: 3 properties allow the magic's length plus 5 + 75 + 2 bytes.
std::size_t MaxFeedBytes(std::size_t properties) {
  return kFeedMagic.size() + 5 + 25 * properties + 2;
}

std::optional<FeedLine> ReadFeedLine(std::string_view datagram, std::size_t properties,
                                     std::string& problem) {
  if (datagram.size() > MaxFeedBytes(properties)) {
    problem = "oversized: " + std::to_string(datagram.size()) + " bytes where a line has at most " +
              std::to_string(MaxFeedBytes(properties));
    return std::nullopt;
  }
  // The size check above runs first, so the line ending counts against the limit; "\n" and "\r\n"
  // are both accepted.
  if (!datagram.empty() && datagram.back() == '\n') datagram.remove_suffix(1);
  if (!datagram.empty() && datagram.back() == '\r') datagram.remove_suffix(1);
  std::vector<std::string_view> fields;
  // At least one field always results, so fields[0] exists even for an empty datagram; adjacent
  // commas give empty fields, which fail as not a number.
  for (std::size_t start = 0;;) {
    const std::size_t comma = datagram.find(',', start);
    fields.push_back(datagram.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields[0] != kFeedMagic) {
    problem = "not a line of this feed: it does not start with \"" + std::string(kFeedMagic) +
              "\" (another protocol on the port?)";
    return std::nullopt;
  }
  // The magic, two flags and one per property: 2 properties need 5 fields.
  if (fields.size() != properties + 3) {
    problem = std::to_string(fields.size()) + " fields where the mapping gives " +
              std::to_string(properties + 3);
    return std::nullopt;
  }
  FeedLine line;
  line.values.reserve(properties);
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string_view f = fields[i];
    double v = 0;
    // from_chars accepts no leading whitespace or '+', so " 1" fails; an out-of-range result
    // leaves v untouched and is reported below as too large rather than as not a number.
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    // Positions are 1-based with the magic as field 1, so i == 1 is "field 2".
    const std::string name = "field " + std::to_string(i + 1) + " (\"" + Excerpt(f) + "\")";
    if (f.empty() || end != f.data() + f.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      problem = name + " is not a number";
      return std::nullopt;
    }
    if (std::isnan(v) || std::isinf(v)) {
      problem = name + " is not a finite number";
      return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range || std::fabs(v) > kMaxMagnitude) {
      problem = name + " is beyond ±1e7, no value a property of the aircraft takes";
      return std::nullopt;
    }
    if (i == 1) {
      line.paused = v != 0;
    } else if (i == 2) {
      line.starting = v == 0;
    } else {
      line.values.push_back(v);
    }
  }
  return line;
}

std::string ControlLine(const Mapping& mapping, const std::vector<double>& values) {
  std::string line;
  for (std::size_t i = 0; i < mapping.controls.size() && i < values.size(); ++i) {
    if (i > 0) line += ',';
    char text[32];
    const double v = values[i];
    // Whole numbers are written without a decimal point (2.0 as "2"); others keep six significant
    // digits, e.g. 1234567.5 as "1.23457e+06". Only as many fields as there are both controls and
    // values are written.
    if (v == std::trunc(v) && std::fabs(v) < 1e9) {
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    } else {
      std::snprintf(text, sizeof text, "%.6g", v);
    }
    line += text;
  }
  return line + "\n";
}

// Bytes 0x7F and above also become \xNN, e.g. a tab as "\x09"; the ellipsis marks input longer
// than 80 bytes.
std::string Excerpt(std::string_view datagram) {
  std::string text;
  for (std::size_t i = 0; i < datagram.size() && i < 80; ++i) {
    const auto c = static_cast<unsigned char>(datagram[i]);
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  if (datagram.size() > 80) text += "…";
  return text;
}

}  // namespace panelhost::flightgear

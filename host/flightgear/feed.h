// The lines FlightGear sends (one datagram each, as the protocol file of the
// mapping lays them out) and the lines it takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/flightgear/mapping.h"

namespace panelhost::flightgear {

// A field beyond this magnitude is no value a property of a flying aircraft
// takes (the largest, elapsed seconds, stays far below): the line is broken.
inline constexpr double kMaxMagnitude = 1e7;

struct FeedLine {
  bool paused = false;         // FlightGear's simulation is paused
  bool starting = false;       // its flight model does not run yet: the values are placeholders
  std::vector<double> values;  // one per Mapping::properties
};

// The longest line a mapping of `properties` properties can give: each field
// at most 24 characters and its comma, and the magic and the two flags.
std::size_t MaxFeedBytes(std::size_t properties);

// Reads one datagram of the feed; nullopt with `problem` set when it is not
// a line of this layout (another protocol, the wrong number of fields, a
// field that is no number, not finite or beyond kMaxMagnitude, too long).
std::optional<FeedLine> ReadFeedLine(std::string_view datagram, std::size_t properties,
                                     std::string& problem);

// The line that sets the mapping's controls to `values` (one per
// Mapping::controls), as the protocol file's input block reads it.
std::string ControlLine(const Mapping& mapping, const std::vector<double>& values);

// A datagram as the page shows it: its first 80 bytes, anything not
// printable as \xNN.
std::string Excerpt(std::string_view datagram);

}  // namespace panelhost::flightgear

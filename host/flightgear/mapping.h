// flightgear/ (a running FlightGear as the panel's variable source; uses
// play, formats and core): the mapping table from FlightGear's properties to
// the panel's variables and from the gauges' key events back to FlightGear's
// controls, the feed FlightGear sends and the datagrams it takes, and the
// source that plays them on a panel.
//
// The mapping is a text file a user reads and edits (flightgear/c172p.map):
//
//   aircraft NAME                          what the table was written for
//   read VAR PROPERTY [wrap P] [scale F] [offset O]
//                                          VAR = (property mod P) x F + O
//   read VAR PROPERTY bit N                VAR = bit N of the property (0 or 1)
//   hold VAR VALUE WHY...                  no counterpart: VAR held at VALUE
//   key ID PROPERTY step DELTA MIN MAX     the key event moves the property by
//                                          DELTA, kept within MIN..MAX
//   key ID PROPERTY press SECONDS          the key event holds the property at 1
//                                          until SECONDS pass without another
//
// VAR is a variable token or word:OFFSET, as in a scenario; F, O and DELTA
// may be written as a product or quotient of two (16384/2700). "#" starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/play/variable_source.h"

namespace panelhost::flightgear {

struct ReadRow {
  VariableKey variable;
  std::size_t property = 0;  // index into Mapping::properties
  enum class Kind { kLinear, kBit } kind = Kind::kLinear;
  double wrap = 0;  // > 0: the property taken modulo this first, into [0, wrap)
  double scale = 1, offset = 0;
  int bit = 0;
  int line = 0;
  // The variable's value for the property's.
  double Convert(double value) const;
};

struct HoldRow {
  VariableKey variable;
  double value = 0;
  std::string why;
  int line = 0;
};

struct KeyRow {
  std::uint32_t event = 0;
  std::size_t property = 0;  // index into Mapping::properties
  enum class Kind { kStep, kPress } kind = Kind::kStep;
  double delta = 0, low = 0, high = 0;  // step
  double seconds = 0;                   // press
  int line = 0;
};

struct Mapping {
  std::string file;
  std::string aircraft;
  // Every property named, each once, in the order first named: the feed
  // FlightGear sends carries them in this order.
  std::vector<std::string> properties;
  std::vector<ReadRow> reads;
  std::vector<HoldRow> holds;
  std::vector<KeyRow> keys;
  // The properties the key events write, in order, each once (indices into
  // properties): the datagrams FlightGear takes carry them in this order.
  std::vector<std::size_t> controls;
  // How the page names where VAR comes from ("FlightGear /engines/...",
  // "held at 0: no counterpart"), or "" when the mapping leaves it alone.
  std::string SourceOf(VariableKey variable) const;
};

// Reads a mapping; a malformed one throws Error "FILE:LINE: problem".
Mapping ParseMapping(std::string_view text, const std::string& file);
Mapping LoadMapping(const std::string& path);

// The name of the generic-protocol file and of the protocol FlightGear is
// started with: Protocol/panelhost.xml in FlightGear's data folder.
inline constexpr std::string_view kProtocolName = "panelhost";
// The first field of every feed line: it says the line is ours and which
// layout it has.
inline constexpr std::string_view kFeedMagic = "panelhost2";
// The protocol file for the mapping: an output block (the magic, the pause
// flag, whether the flight model runs yet, then every property) and an input
// block (the controls).
std::string ProtocolFile(const Mapping& mapping);

}  // namespace panelhost::flightgear

// formats/ (text in, structs out; uses core/error.h only, and core/host.h for
// the data block's size).
//
// Scenarios: a panel of gauges and what happens to it over time, read from a
// small line-based text format: one statement per line, its first word the
// keyword, `#` starting a comment. The statements, their usage lines and
// their readers are one table (ScenarioStatements(); scenario.cpp), which
// the parser, its usage errors and `run --help` all read; a new keyword is
// one row there and one function that reads it.
//
// VAR is a simulator variable's token (e.g. 61) or a HostDataBlock word as
// word:BYTE_OFFSET (e.g. word:700). Token 1 is the tick counter the host
// drives itself (18 ticks per second); a scenario may not set it. MODULE is
// a module name, found in the module folder with the platform's extension.
// Every timed event must fall at or before the last frame. The full reference
// is docs/scenario.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/error.h"

namespace panelhost {

// The host's clock: token 1 counts ticks, one frame per tick.
inline constexpr int kTicksPerSecond = 18;

struct ScenarioGauge {
  std::string id;
  std::string module;
  std::string gauge;
  int x = 0;
  int y = 0;
  double scale = 1.0;
  int line = 0;
  std::string caption;  // drawn under the gauge; "" = none
};

struct ScenarioVariable {
  bool word = false;      // a HostDataBlock word rather than a simulator variable
  std::uint32_t key = 0;  // token, or byte offset of the word
  bool operator==(const ScenarioVariable&) const = default;
};

// One variable's course: (time, value) points, linear in between.
struct ScenarioChannel {
  ScenarioVariable variable;
  std::vector<std::pair<double, double>> points;
  double wrap = 0;  // > 0: values are taken modulo this, into [0, wrap)
  double At(double time) const;
};

struct ScenarioClick {
  double time = 0;
  std::size_t gauge = 0;  // index into Scenario::gauges
  int x = 0;
  int y = 0;
  bool held = false;
  int line = 0;
};

struct ScenarioCapture {
  double time = 0;
  std::string name;
  int line = 0;
};

struct ScenarioFailure {
  double time = 0;
  std::uint32_t key = 0;
  bool active = false;
  int line = 0;
};

struct Scenario {
  std::string file;
  int width = 0;
  int height = 0;
  std::uint32_t background = 0xFF202020;
  double duration = 0;
  double animate = 0;
  std::vector<ScenarioGauge> gauges;
  std::vector<ScenarioChannel> channels;
  std::vector<ScenarioClick> clicks;      // in time order
  std::vector<ScenarioCapture> captures;  // in time order
  std::vector<ScenarioFailure> failures;  // in time order
  // The frames the run plays (18 per second, the first at 0 s) and the time
  // of the last one: an event later than that would never happen.
  int Frames() const;
  double LastFrameTime() const;
};

class ScenarioParser;

// One statement of the format: its keyword, its usage line, how many words
// a line of it has (the keyword included) and the function that reads one.
struct ScenarioStatement {
  std::string_view verb;
  std::string_view usage;
  std::size_t minWords;
  std::size_t maxWords;
  void (*parse)(ScenarioParser&);
};

// Every statement, in the order the format's reference lists them.
std::span<const ScenarioStatement> ScenarioStatements();

// Reads a scenario; a malformed one throws Error "FILE:LINE: problem".
Scenario ParseScenario(std::string_view text, const std::string& file);
Scenario LoadScenario(const std::string& path);

}  // namespace panelhost

// The gauge process: `panelhost serve SCENARIO --gauge-process ...`, started
// again by the live server for each run of the gauges. It plays the panel
// (play::Panel) tick by tick, obeys the server's commands on descriptor 3,
// sends it frames, state, events and replies there, and notes each call into
// a module in the call note on descriptor 4. Everything in this file runs in
// the gauge process, on its one thread, but for the Arguments the server
// builds and DescribeReads's describing processes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/flightgear/source.h"
#include "host/formats/scenario.h"
#include "host/play/variable_source.h"
#include "host/serve/wire.h"

namespace panelhost::serve {

// What a gauge process starts from: the panel, where in the flight, and what
// the person has set by hand so far (a restart keeps it).
struct GaugeProcessSetup {
  std::string scenario;   // the scenario file
  std::string moduleDir;  // where its modules are
  std::string folder;     // its working folder, where the recorder's log lands
  int startTick = 0;
  bool playing = true;
  int speed = 1;
  bool wholeRedraw = false;  // every frame drawn whole instead of where it changed
  std::map<VariableKey, double> holds;
  std::map<std::uint32_t, bool> failures;  // switched by hand
  // A live FlightGear feeds the panel instead of the scenario's tables when
  // this names a mapping; the scenario gives only the panel and its set lines.
  std::string flightgearMap;
  flightgear::Link link;

  // [server] The words after `panelhost serve` that start a gauge process
  // with this setup (the hidden options of serve); what was set by hand goes
  // as the wire's commands that set it ("--command 'hold var 136 8192'").
  std::vector<std::string> Arguments() const;
  // [gauge process] Takes one such command, a hold or a failure switch;
  // throws WireError for anything else.
  void Take(const std::string& line);
};

// The gauge process's life: describes what the gauges read, builds the panel
// and replays it headless to the start tick, sends the hello (or the start
// error), then plays until the server goes. Returns the exit status. A live
// flight (FlightGear) starts at tick 0 whatever the start tick: it cannot be
// replayed.
int RunGaugeProcess(const GaugeProcessSetup& setup);

// What every gauge of the scenario reads, found by describing each gauge in a
// process of its own (`panelhost serve SCENARIO --describe-gauge INDEX`), so
// a gauge that crashes there costs only its own entries; nothing of a gauge
// whose process fails or takes longer than `timeoutSeconds`.
std::vector<ReadVariable> DescribeReads(const Scenario& scenario, const std::string& moduleDir,
                                        double timeoutSeconds);

// The describing process's life: describes gauge `index` of the scenario and
// writes its GaugeReads to descriptor 3. Returns the exit status.
int RunGaugeDescriber(const Scenario& scenario, const std::string& moduleDir, std::size_t index);

}  // namespace panelhost::serve

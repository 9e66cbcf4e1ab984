// serve/ (the live panel, `panelhost serve`; uses play, inspect, formats and
// core): the HTTP server and its page (page/, embedded in the executable),
// the gauge process the gauges run in, and what lies between them:
//
//   browser ─HTTP/SSE─ Routes ─ Board ─ Supervisor ─socket─ gauge process ─ modules
//                       (HTTP    (state,  (starts it,        (panelhost again:
//                        only)    events)  watchdog,          play::Panel, the
//                                          call note)         wire's commands)
//
// Threads: the HTTP server's ([http threads]: routes, streams), the
// supervisor's reader of the gauge process ([reader thread]), and the main
// thread (start, the watchdog, following the log, the stop). The gauge
// process is single-threaded.
#pragma once

#include <csignal>
#include <string>

#include "host/flightgear/source.h"

namespace panelhost::serve {

struct ServeOptions {
  std::string scenario;   // the scenario file
  std::string moduleDir;  // where its modules are
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string outDir;        // the run's folder; "" = a temporary folder
  bool force = false;        // an output folder that is not empty may be reused
  double timeout = 2.0;      // seconds one module call may take before it counts as hung
  bool startPaused = false;  // wait for play instead of playing at once
  bool watch = false;        // swap in a module of the panel when its file is rebuilt
  bool wholeRedraw = false;  // draw every frame whole (a yardstick), not only what changed
  // A live FlightGear feeds the panel when this names a mapping file.
  std::string flightgearMap;
  flightgear::Link link;
  double feedWait = 30;  // seconds to wait for FlightGear's first line at the start
};

// Serves the live panel until `stop` becomes non-zero (a signal handler sets
// it). Prints the URL once listening; returns the exit status. Throws Error
// for what keeps it from starting (a bad scenario or mapping, a port in use,
// a folder it cannot write, no FlightGear feed).
int Serve(const ServeOptions& options, const volatile std::sig_atomic_t* stop);

// The recorder's log in a serve's folder, when the gauges wrote one: its CSV
// and plots beside it, as run writes them. Called once Serve has returned and
// its threads are gone, since it starts gnuplot (a process started from a
// process with threads can hang under qemu-i386).
void WriteLogFiles(const std::string& folder);

}  // namespace panelhost::serve

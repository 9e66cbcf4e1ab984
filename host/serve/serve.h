// The live panel (`panelhost serve`): this folder owns the HTTP server, the
// page it serves (page/, embedded in the executable), the child process the
// gauges run in, the messages between the two, and the shared page through
// which the child says which gauge and call it is in, so a crash or a hang
// is reported with its place while the server keeps running. Linux only.
#pragma once

#include <csignal>
#include <string>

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
};

// Serves the live panel until `stop` becomes non-zero (a signal handler sets
// it). Prints the URL once listening; returns the exit status. Throws Error
// for what keeps it from starting (a bad scenario, a port in use, a folder
// it cannot write).
int Serve(const ServeOptions& options, const volatile std::sig_atomic_t* stop);

}  // namespace panelhost::serve

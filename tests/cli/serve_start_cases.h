// What keeps `panelhost serve` from starting, as cases both builds are held
// to: the Linux one (serve_command_test.cpp) and the Windows one under Wine
// (wine/serve_test.cpp). Each case is the arguments after "serve" and a part
// of the error it must print (exit status 1). They run in a folder holding
// "full/keep.txt"; `scenario` and `map` are paths as the build reads them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ServeStartCase {
  std::string args;
  std::string message;
};

inline std::vector<ServeStartCase> ServeStartCases(const std::string& scenario,
                                                   const std::string& map, int busyPort,
                                                   int freePort, int freeFeedPort) {
  const std::string busy = std::to_string(busyPort);
  const std::string mapArg = " --fg-map " + map;
  return {
      {"missing.scn", "missing.scn"},
      {scenario + " -o full --port " + std::to_string(freePort), "not empty"},
      {scenario + " --port " + busy, ":" + busy + ": cannot listen there"},
      {scenario + " --port 0", "--port"},
      {scenario + " --timeout 0", "--timeout"},
      // FlightGear: not answering, a broken mapping, an address that is none,
      // a protocol folder that is not FlightGear's.
      {scenario + mapArg + " --flightgear --fg-wait 0.3 --fg-feed-port " +
           std::to_string(freeFeedPort),
       "no FlightGear feed on 127.0.0.1:"},
      {scenario + " --flightgear --fg-map missing.map", "missing.map: cannot read"},
      // (The file named as the build writes paths: "/" or "\\" before it.)
      {scenario + " --flightgear --fg-map full/keep.txt", "keep.txt:1: \"mine\" is not a row"},
      {scenario + mapArg + " --flightgear --fg-host flightgear.example --fg-wait 0.3",
       "\"flightgear.example\" is not an IPv4 address"},
      {scenario + mapArg + " --fg-protocol full", "no Protocol folder there"},
  };
}

}  // namespace testsupport

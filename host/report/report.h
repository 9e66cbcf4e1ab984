// report/ (files for people; uses formats and core).
//
// The HTML page that sums up one scenario run: a plain static "index.html" in
// the run's output folder that shows what the run produced beside it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/formats/flight_log.h"

namespace panelhost {

// A picture on the page: a file in the report's folder (a name relative to
// it, such as "recpanel_0042.png") and the caption shown under it.
struct Figure {
  std::string file;
  std::string caption;
};

// A gauge of the panel as the scenario placed it.
struct ReportGauge {
  std::string id, module, gauge;
  int x = 0, y = 0;
  double scale = 1;
  std::pair<int, int> size;  // drawn size on the panel, pixels
};

// A click of the scenario and whether it hit a click area.
struct ReportClick {
  double time = 0;
  std::string gauge;  // the gauge's id
  int x = 0, y = 0;
  bool held = false;
  bool hit = false;
};

struct ReportContent {
  std::string title;     // the page's heading, e.g. the scenario's name
  std::string subtitle;  // one line under it (what was run, when); may be empty
  // The summary table, one row per pair, in order: frames, simulated time,
  // key events, sounds, log rows, ...
  std::vector<std::pair<std::string, std::string>> summary;
  std::vector<Figure> snapshots;      // panel snapshots, in order
  Figure animation;                   // the animated picture; no file = none
  std::vector<Figure> plots;          // the flight-log plots (see WriteLogPlots)
  std::string logFile;                // the log, e.g. "data_log.txt"; empty = none
  std::string csvFile;                // the log as CSV; empty = none
  std::vector<std::string> notes;     // warnings worth a reader's eye
  std::vector<std::string> problems;  // what the host saw go wrong in the modules
  std::vector<ReportGauge> gauges;    // the panel's gauges
  std::vector<ReportClick> clicks;    // the scenario's clicks in time order
  bool hasLog = false;                // `log` holds the recorder's log
  FlightLog log;                      // summed up on the page: stretches, range per column
  std::string plotsMissing;           // why there are no plots (e.g. gnuplot missing), or ""
  std::string animationMissing;       // why there is no animation, or ""
};

// The recorder samples every 9 ticks of 18 per second: one row per 0.5 s.
inline constexpr double kSecondsPerSample = 0.5;

// Writes `folder`/index.html (replacing it only once complete) and returns its
// path. All text is escaped; file names are linked relative to the folder, and
// a named file that does not exist there is shown as missing rather than as a
// broken picture. No scripts and no outside resources: the folder can be
// opened or copied as it is. Throws Error naming the file when it cannot write.
std::string WriteReport(const std::string& folder, const ReportContent& content);

}  // namespace panelhost

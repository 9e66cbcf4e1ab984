// lifecycle.cycles: many install/kill cycles of every gauge leave no host
// problem and no descriptor open.
#include "host/checks/strict/check.h"
#include "host/checks/strict/harness.h"
#include "host/checks/watch.h"

namespace panelhost::strict {

namespace {

void Cycles(Module& module, const StrictOptions& options, Report& report) {
  std::size_t gauges = 0;
  for (gauge::GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    // Stays -1 when options.cycles is 0 or when the platform cannot count descriptors; the
    // comparison below is then skipped.
    int before = -1;
    for (int i = 0; i < options.cycles; ++i) {
      // A new Gauge on the same harness host each cycle, so each instance starts against the host
      // state the earlier cycles left.
      Gauge g(harness.host(), module, h);
      const std::string what = "install/kill cycle " + std::to_string(i + 1);
      harness.Step(what, [&] {
        g.Install();
        g.Initialize();
        // Runs i % 3 + 1 frames: cycle 1 runs one, cycle 2 two, cycle 3 three, and cycle 4 one
        // again.
        for (int f = 0; f <= i % 3; ++f) g.Frame();
        g.Kill();
      });
      ReportProblems(report, harness, what);
      // The baseline follows the first full cycle, so resources opened once on first use and kept
      // do not count as growth.
      if (i == 0) before = watch::OpenDescriptors();
    }
    const int after = watch::OpenDescriptors();
    if (before >= 0 && after > before) {
      report.Fail(harness.name(), "gauge header", "",
                  std::to_string(after - before) + " more open file descriptor(s) after " +
                      std::to_string(options.cycles) + " install/kill cycles");
    }
  }
  report.Pass(std::to_string(options.cycles) +
              " install/initialize/frames/kill cycles of each of " + std::to_string(gauges) +
              " gauge(s)");
}

}  // namespace

extern const StrictCheck kCycles{
    "lifecycle.cycles", "many install/kill cycles of every gauge leave no descriptor open",
    "200 install/initialize/frames/kill cycles per gauge; the open descriptors counted", Cycles};

}  // namespace panelhost::strict

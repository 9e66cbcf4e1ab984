// lifecycle.click-cycles: many rounds of clicks leak no descriptor.
#include <algorithm>

#include "host/checks/isolation.h"
#include "host/checks/strict/check.h"
#include "host/checks/strict/harness.h"
#include "host/checks/watch.h"

namespace panelhost::strict {

namespace {

void ClickCycles(Module& module, const StrictOptions& options, Report& report) {
  // OpenDescriptors returns a negative count where it cannot count, and the check then has nothing
  // to compare, so it skips before touching any gauge.
  if (watch::OpenDescriptors() < 0) {
    report.Skip("open file descriptors cannot be counted on this platform");
    return;
  }
  std::size_t gauges = 0;
  std::size_t clicks = 0;
  for (gauge::GaugeHeaderBase* h : module.gauges()) {
    Harness harness(module, h);
    Gauge& g = harness.gauge();
    harness.Step("install", [&] { g.Start(1); });
    const auto areas = harness.ClickAreas(g);
    // A gauge without click areas is still installed and killed, but it is not counted. A module
    // whose gauges all lack areas ends in a skip rather than a pass.
    if (areas.empty()) {
      harness.Step("kill", [&] { g.Kill(); });
      continue;
    }
    ++gauges;
    int afterTwo = -1;
    // At least 4 rounds. With the default 200 cycles, 2 * 200 = 400 rounds, the figure in the
    // registry row.
    const int rounds = 2 * std::max(2, options.cycles);  // even: toggles end as they began
    for (int round = 0; round < rounds; ++round) {
      const std::string what =
          "round " + std::to_string(round + 1) + " of clicks on every click area";
      Note(harness.name(), "mouse list", "handler", what);
      for (const gauge::MouseArea* a : areas) harness.Click(a);
      clicks += areas.size();
      harness.Step(what + ", then a frame", [&] { g.Frame(); });
      // The baseline is taken after round 2, not before the first click. Descriptors a handler
      // opens once and keeps are therefore not counted as a leak; only growth over the later
      // rounds is.
      if (round == 1) afterTwo = watch::OpenDescriptors();
    }
    const int end = watch::OpenDescriptors();
    if (end > afterTwo) {
      report.Fail(harness.name(), "mouse list", "handler",
                  std::to_string(end - afterTwo) + " more open file descriptor(s) after " +
                      std::to_string(rounds) +
                      " rounds of clicks than after 2: a descriptor leaks");
    }
    harness.Step("kill", [&] { g.Kill(); });
    ReportProblems(report, harness, "rounds of clicks");
  }
  if (gauges == 0) {
    report.Skip("no gauge has a click area");
    return;
  }
  report.Pass(std::to_string(clicks) + " clicks on every click area of " + std::to_string(gauges) +
              " gauge(s), with a frame after each round: no descriptor left open");
}

}  // namespace

extern const StrictCheck kClickCycles{
    "lifecycle.click-cycles", "many rounds of clicks leak no descriptor",
    "400 rounds of clicks on every click area, a frame after each; the open descriptors counted",
    ClickCycles};

}  // namespace panelhost::strict

// lifecycle.clicks-before-update: every click area clicked before
// initialize and before the first update.
#include "host/checks/isolation.h"
#include "host/checks/strict/check.h"
#include "host/checks/strict/harness.h"

namespace panelhost::strict {

namespace {

void ClicksBeforeUpdate(Module& module, const StrictOptions&, Report& report) {
  std::size_t gauges = 0;
  std::size_t clicked = 0;
  for (gauge::GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    Gauge& g = harness.gauge();
    // Only the install routine runs here, so the first round of clicks reaches each handler before
    // initialize.
    harness.Step("the install routine", [&] { g.Install(); });
    const auto areas = harness.ClickAreas(g);
    // Counts each area once, though it is clicked twice: before initialize and again before the
    // first update.
    clicked += areas.size();
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const std::string what =
          "click area " + std::to_string(i + 1) + " before initialize and update";
      Note(harness.name(), "mouse list", "handler", "the click handler of " + what);
      harness.Click(areas[i]);
    }
    harness.Step("initialize", [&] { g.Initialize(); });
    for (std::size_t i = 0; i < areas.size(); ++i) {
      Note(harness.name(), "mouse list", "handler",
           "the click handler of click area " + std::to_string(i + 1) + " before the first update");
      harness.Click(areas[i]);
    }
    // Two frames follow, so the state the early clicks left is run through the gauge's frame code
    // before the kill.
    harness.Step("frames after early clicks", [&] {
      g.Frame();
      g.Frame();
    });
    harness.Step("the kill routine", [&] { g.Kill(); });
    ReportProblems(report, harness, "clicks before the first update");
  }
  // Gauges without click areas still count in the gauge total. Report.Pass adds nothing if any
  // failure was reported.
  report.Pass(std::to_string(clicked) + " click area(s) of " + std::to_string(gauges) +
              " gauge(s) clicked before initialize and before the first update");
}

}  // namespace

extern const StrictCheck kClicksBeforeUpdate{
    "lifecycle.clicks-before-update", "every click area before the first update",
    "clicks before initialize and before the first update, then frames", ClicksBeforeUpdate};

}  // namespace panelhost::strict

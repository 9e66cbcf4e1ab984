// lifecycle.two-instances: two instances of a gauge live at once.
#include "host/checks/strict/check.h"
#include "host/checks/strict/harness.h"

namespace panelhost::strict {

namespace {

// For each gauge, a second Gauge is built on the harness's host next to the harness's own. The
// steps run in order: both are installed and then both are initialized. Next come interleaved
// frames and clicks on the first instance's areas. The first is then killed while the second keeps
// running frames, and finally the second is killed. Problems are reported per gauge. The count
// goes into the pass message; a module with no gauges reports 0.
void TwoInstances(Module& module, const StrictOptions&, Report& report) {
  std::size_t gauges = 0;
  for (gauge::GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    // The second instance shares the harness's host, so both live in one host at once.
    Gauge second(harness.host(), module, h);
    Gauge& first = harness.gauge();
    harness.Step("installing two instances", [&] {
      first.Install();
      second.Install();
      first.Initialize();
      second.Initialize();
    });
    harness.Step("frames of two instances", [&] {
      for (int i = 0; i < 3; ++i) {
        first.Frame();
        second.Frame();
      }
    });
    harness.Step("clicks on two instances", [&] {
      // Only the first instance's click areas are clicked; the second is then framed to see the
      // result.
      for (const gauge::MouseArea* a : harness.ClickAreas(first)) harness.Click(a);
      second.Frame();
      first.Frame();
    });
    harness.Step("killing the first of two instances", [&] { first.Kill(); });
    harness.Step("frames of the second instance after the first was killed", [&] {
      second.Frame();
      second.Frame();
    });
    harness.Step("killing the second instance", [&] { second.Kill(); });
    ReportProblems(report, harness, "two instances at once");
  }
  report.Pass("two instances of each of " + std::to_string(gauges) +
              " gauge(s) installed, updated, clicked and killed one after the other");
}

}  // namespace

extern const StrictCheck kTwoInstances{
    "lifecycle.two-instances", "two instances of a gauge at once",
    "two live instances installed, updated, clicked and killed one after the other", TwoInstances};

}  // namespace panelhost::strict

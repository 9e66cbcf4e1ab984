// lifecycle.service-order: the routines in unusual order and every gauge
// callback service id.
#include "host/checks/strict/check.h"
#include "host/checks/strict/harness.h"

namespace panelhost::strict {

namespace {

void ServiceOrder(Module& module, const StrictOptions&, Report& report) {
  std::size_t gauges = 0;
  // Each gauge gets a fresh Harness with a host of its own, so one gauge's state does not carry
  // into the next.
  for (gauge::GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    Gauge& g = harness.gauge();
    // Each stage is noted before it runs, so a crash names the stage it happened in.
    harness.Step("draw, generate and service 6 before any update", [&] {
      g.Install();
      g.Draw();
      g.Generate();
      // The updating service is sent before any update has run.
      g.Callback(gauge::kServiceUpdating);
    });
    harness.Step("update before initialize", [&] { g.Update(); });
    harness.Step("initialize twice", [&] {
      g.Initialize();
      g.Initialize();
    });
    harness.Step("frames", [&] {
      g.Frame();
      g.Frame();
    });
    harness.Step("gauge callback with unused service ids", [&] {
      // Ids 0 to 31 are sent except installed and killing, then all ones; the frame after them
      // runs the gauge in the state the odd ids left.
      for (std::uint32_t id = 0; id < 32; ++id) {
        if (id != gauge::kServiceInstalled && id != gauge::kServiceKilling) g.Callback(id);
      }
      g.Callback(0xFFFFFFFFu);
      g.Frame();
    });
    // The kill is followed by install and kill with no update between them.
    harness.Step("kill, then install and kill without an update", [&] {
      g.Kill();
      g.Install();
      g.Kill();
    });
    harness.Step("install and kill without initialize, then a full life", [&] {
      g.Install();
      g.Update();
      g.Kill();
      g.Start(2);
      g.Kill();
    });
    // Problems from every stage are taken once, after the last step, and reported under one label.
    ReportProblems(report, harness, "routines in unusual order");
  }
  // Pass is called for the whole module after every gauge has run.
  report.Pass(
      "each of " + std::to_string(gauges) +
      " gauge(s) drawn before its update, updated before initialize, initialized twice, sent "
      "every unused gauge-callback service id and re-installed");
}

}  // namespace

extern const StrictCheck kServiceOrder{
    "lifecycle.service-order", "routines in unusual order, every gauge callback service id",
    "draw and update before initialize, initialize twice, unused callback ids, re-install",
    ServiceOrder};

}  // namespace panelhost::strict

// panelhost describe: the gauge reference a scenario is written from.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/command.h"
#include "host/core/host.h"
#include "host/inspect/describe.h"

namespace {

using panelhost::cli::GaugeNamed;

// With a gauge name, only that gauge is described, and GaugeNamed throws, listing the module's
// gauges, when the name is unknown. An empty name, which is the default, describes every gauge of
// the module.
int Describe(const std::string& path, const std::string& gaugeName, bool json) {
  auto module = panelhost::cli::LoadChecked(path);
  std::vector<panelhost::GaugeDescription> gauges;
  if (!gaugeName.empty()) {
    gauges.push_back(panelhost::DescribeGauge(*module, GaugeNamed(*module, gaugeName)));
  } else {
    for (gauge::GaugeHeaderBase* h : module->gauges())
      gauges.push_back(panelhost::DescribeGauge(*module, h));
  }
  // --json produces one document that also carries the module path; otherwise the output is plain
  // text. Either way it goes to stdout unchanged.
  const std::string text =
      json ? panelhost::DescriptionJson(path, gauges) : panelhost::DescriptionText(gauges);
  std::fputs(text.c_str(), stdout);
  return 0;
}

// The gauge string is left empty unless the optional GAUGE argument is given.
struct DescribeOptions {
  std::string module, gauge;
  bool json = false;
};

// Order 15 places describe between list (10) and render (30) in --help.
PANELHOST_COMMAND(15, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<DescribeOptions>();
  auto* cmd = app.add_subcommand(
      "describe",
      "A gauge's reference for scenarios: size, variables and units, click areas and what "
      "they send, failure keys");
  cmd->add_option("MODULE", o->module, "module binary (.so or .dll)")->required();
  cmd->add_option("GAUGE", o->gauge, "gauge name (default: every gauge of the module)");
  cmd->add_flag("--json", o->json, "print the description as one JSON document");
  // Returns -1 when describe was not the chosen subcommand.
  return [cmd, o] { return *cmd ? Describe(o->module, o->gauge, o->json) : -1; };
});

}  // namespace

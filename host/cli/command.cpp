// The subcommands' registry and what more than one subcommand uses.
#include "host/cli/command.h"

#include <utility>

#include "host/core/error.h"

namespace panelhost::cli {

std::vector<std::pair<int, CommandSetup>>& Commands() {
  static std::vector<std::pair<int, CommandSetup>> commands;
  return commands;
}

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
  Commands().emplace_back(order, std::move(setup));
}

gauge::GaugeHeaderBase* GaugeNamed(const Module& module, const std::string& name) {
  if (gauge::GaugeHeaderBase* header = module.FindGauge(name)) return header;
  std::string names;
  for (const gauge::GaugeHeaderBase* h : module.gauges()) {
    names += (names.empty() ? "" : ", ") + std::string("\"") + h->name + "\"";
  }
  throw Error(module.path() + ": no gauge named \"" + name + "\"; its gauges are " + names);
}

}  // namespace panelhost::cli

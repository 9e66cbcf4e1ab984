// The subcommands' registry and what more than one subcommand uses.
#include "host/cli/command.h"

#include <string>
#include <utility>
#include <vector>

#include "host/checks/strict.h"
#include "host/core/error.h"

namespace panelhost::cli {

// The vector is a function-local static, so the static registration objects of other source files
// find it constructed whatever order those files are initialized in.
std::vector<std::pair<int, CommandSetup>>& Commands() {
  static std::vector<std::pair<int, CommandSetup>> commands;
  return commands;
}

// Each PANELHOST_COMMAND object appends here during static initialization. main then stable-sorts
// by order, so equal orders keep the order in which they were registered.
CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
  Commands().emplace_back(order, std::move(setup));
}

void RequireSoundRecords(const std::string& path) {
  StrictOptions options;
  options.strict = false;  // the record rules only: nothing of the module runs
  // As command.h states, the check runs in a child process, so a record that would crash the host
  // cannot take panelhost down with it.
  options.isolate = true;
  const ModuleReport report = CheckModule(path, options);
  std::vector<const Finding*> broken;
  for (const Finding& f : report.findings) {
    // Only failed or crashed findings count as broken; every other outcome is ignored.
    const bool fails = f.outcome == Outcome::kFail || f.outcome == Outcome::kCrash;
    // A file that does not load is left to Module::Load, whose message says why.
    if (fails && f.check != "module.load") broken.push_back(&f);
  }
  if (broken.empty()) return;
  std::string message = path + ": its records break a rule, so panelhost does not use it: " +
                        DescribeLine(*broken.front());
  // For example, three broken findings give the first one's description followed by "(and 2
  // more)".
  if (broken.size() > 1) message += " (and " + std::to_string(broken.size() - 1) + " more)";
  throw Error(message + "; `panelhost validate " + path + "` lists every finding");
}

std::unique_ptr<Module> LoadChecked(const std::string& path) {
  // The records are checked before Module::Load, so panelhost never follows an address from a
  // module that breaks a record rule.
  RequireSoundRecords(path);
  return Module::Load(path);
}

gauge::GaugeHeaderBase* GaugeNamed(const Module& module, const std::string& name) {
  if (gauge::GaugeHeaderBase* header = module.FindGauge(name)) return header;
  std::string names;
  for (const gauge::GaugeHeaderBase* h : module.gauges()) {
    // Builds a list such as "a", "b". A module with no gauges leaves the list empty.
    names += (names.empty() ? "" : ", ") + std::string("\"") + h->name + "\"";
  }
  throw Error(module.path() + ": no gauge named \"" + name + "\"; its gauges are " + names);
}

}  // namespace panelhost::cli

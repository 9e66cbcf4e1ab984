// panelhost validate: the record rules and, with --strict, the run-time
// checks over one or more modules.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/checks/strict.h"
#include "host/checks/validate.h"
#include "host/cli/command.h"
#include "host/core/error.h"

namespace {

using panelhost::Error;

struct ValidateOptions {
  std::vector<std::string> paths;
  bool strict = false;
  bool json = false;
  bool inProcess = false;
  std::optional<std::uint32_t> seed;
  panelhost::StrictOptions strictOptions;
};

PANELHOST_COMMAND(20, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<ValidateOptions>();
  auto* cmd = app.add_subcommand("validate", "Check every record rule of one or more modules");
  cmd->add_option("MODULE", o->paths, "module binaries")->required();
  cmd->add_flag("--strict", o->strict,
                "also run the module's code: hostile values, untouched records, no allocation or "
                "file in value callbacks, life-cycle stress (each check in a child process)");
  cmd->add_flag("--json", o->json, "print the findings as one JSON document");
  cmd->add_option("--seed", o->seed,
                  "seed of the random hostile values (default: a fresh one, printed)");
  cmd->add_option("--timeout", o->strictOptions.timeoutSeconds, "time limit of one check, seconds")
      ->check(CLI::Range(1, 3600));
  cmd->add_option("--check", o->strictOptions.only,
                  "run only checks whose name starts with this (repeatable)")
      ->allow_extra_args(false);  // one name per --check: the module paths follow
  cmd->add_flag("--in-process", o->inProcess,
                "run the checks in panelhost's own process (no crash isolation)");
  return [cmd, o] {
    if (!*cmd) return -1;
    // A --check that selects nothing would pass with no check run.
    const std::vector<std::string> names = panelhost::StrictCheckNames();
    for (const std::string& prefix : o->strictOptions.only) {
      const bool any = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
      if (any) continue;
      std::string list;
      for (const std::string& n : names) list += "\n  " + n;
      throw Error("--check \"" + prefix + "\" names no check; the checks are:" + list);
    }
    if (!o->strictOptions.only.empty() && !o->strict)
      throw Error("--check selects run-time checks: add --strict");
    // Plain validate too runs each module in a child process (unless
    // --in-process), so a module that crashes as it loads or is checked is a
    // finding naming it rather than the end of panelhost.
    panelhost::StrictOptions options = o->strictOptions;
    options.strict = o->strict;
    options.isolate = !o->inProcess;
    options.seed = o->seed ? *o->seed : panelhost::FreshSeed();
    return panelhost::RunStrictValidate(o->paths, options, o->json);
  };
});

}  // namespace

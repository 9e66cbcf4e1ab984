// Checking a module file: "module.load", then the record rules, then (with
// --strict) each selected strict check of the registry, each on a fresh load
// of the module in its own process and working folder (isolation.cpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "host/checks/findings.h"
#include "host/checks/isolation.h"
#include "host/checks/strict.h"
#include "host/checks/strict/check.h"
#include "host/checks/watch.h"

namespace panelhost {

namespace {

bool IsFailure(const Finding& f) {
  return f.outcome == Outcome::kFail || f.outcome == Outcome::kCrash;
}

// Loads the module afresh and runs `run` on it; what goes wrong becomes a
// finding of `check`.
void LoadAndRun(const std::string& path, const std::string& check, const Sink& sink,
                const std::function<void(Module&, const Sink&)>& run) {
  std::unique_ptr<Module> module;
  try {
    module = Module::Load(path);
    watch::Instrument(module->nativeHandle());
  } catch (const NotAModule& e) {
    // A library beside the modules (the sound library): a note, not a failure.
    sink({check, Outcome::kSkip, "", "", "", e.what()});
    return;
  } catch (const std::exception& e) {
    sink({check, Outcome::kFail, "", "", "", e.what()});
    return;
  }
  try {
    run(*module, sink);
  } catch (const std::exception& e) {
    const CallNote* note = CurrentNote();
    sink({check, Outcome::kFail, note != nullptr ? note->gauge : "",
          note != nullptr ? note->record : "", note != nullptr ? note->field : "",
          std::string("the check stopped: ") + e.what()});
  }
}

bool Selected(const StrictOptions& options, std::string_view check) {
  if (options.only.empty()) return true;
  return std::any_of(options.only.begin(), options.only.end(),
                     [&](const std::string& prefix) { return check.rfind(prefix, 0) == 0; });
}

// The module loads (its library entry runs) and has its exports; true when it did.
bool CheckLoad(const std::string& file, const StrictOptions& options, ModuleReport& report,
               const Sink& sink) {
  const std::size_t before = report.findings.size();
  RunBody(
      "module.load", options,
      [&](const Sink& out) {
        LoadAndRun(file, "module.load", out, [](Module& m, const Sink& s) {
          s({"module.load", Outcome::kPass, "", "", "",
             "loaded; ImportTable and Linkage exported; " + std::to_string(m.gauges().size()) +
                 " gauge(s)"});
        });
      },
      sink);
  return std::any_of(report.findings.begin() + static_cast<std::ptrdiff_t>(before),
                     report.findings.end(),
                     [](const Finding& f) { return f.outcome == Outcome::kPass; });
}

// The record rules, as plain validate checks them; returns the failures.
int CheckRecords(const std::string& file, const StrictOptions& options, ModuleReport& report,
                 const Sink& sink) {
  const std::size_t before = report.findings.size();
  RunBody(
      "records", options,
      [&](const Sink& out) {
        LoadAndRun(file, "records", out, [](Module& m, const Sink& s) {
          Note("", "records", "", "the record checks");
          const std::vector<Finding> findings = Validate(m);
          for (const Finding& f : findings) s(f);
          if (findings.empty())
            s({"records", Outcome::kPass, "", "", "", "every record rule holds"});
        });
      },
      sink);
  return static_cast<int>(
      std::count_if(report.findings.begin() + static_cast<std::ptrdiff_t>(before),
                    report.findings.end(), IsFailure));
}

// One strict check, skipped when the records break a rule.
void RunStrictCheck(const strict::StrictCheck& c, const std::string& file,
                    const StrictOptions& options, int recordFailures, const Sink& sink) {
  const std::string name(c.name);
  if (recordFailures != 0) {
    sink({name, Outcome::kSkip, "", "", "",
          "the records break " + std::to_string(recordFailures) +
              " rule(s); the module's code is run only on sound records"});
    return;
  }
  RunBody(
      name, options,
      [&](const Sink& out) {
        LoadAndRun(file, name, out, [&](Module& m, const Sink& s) {
          strict::Report r(name, s);
          c.run(m, options, r);
        });
      },
      sink);
}

}  // namespace

int ModuleReport::Failures() const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(), IsFailure));
}

std::vector<std::string> StrictCheckNames() {
  std::vector<std::string> names;
  for (const strict::StrictCheck* c : strict::StrictChecks()) names.emplace_back(c->name);
  return names;
}

ModuleReport CheckModule(const std::string& path, const StrictOptions& options) {
  ModuleReport report;
  report.path = path;
  const Sink sink = [&](const Finding& f) { report.findings.push_back(f); };
  // Each check runs in a working folder of its own: the module is found from anywhere.
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  const std::string& file = ec ? path : absolute;

  if (!CheckLoad(file, options, report, sink)) {
    if (options.strict && !NotAGaugeModule(report)) {
      for (const strict::StrictCheck* c : strict::StrictChecks()) {
        if (Selected(options, c->name))
          sink({std::string(c->name), Outcome::kSkip, "", "", "", "the module did not load"});
      }
    }
    return report;
  }
  const int recordFailures = CheckRecords(file, options, report, sink);
  if (!options.strict) return report;
  for (const strict::StrictCheck* c : strict::StrictChecks()) {
    if (Selected(options, c->name)) RunStrictCheck(*c, file, options, recordFailures, sink);
  }
  return report;
}

std::uint32_t FreshSeed() {
  std::random_device device;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return (device() ^ static_cast<std::uint32_t>(now) ^ static_cast<std::uint32_t>(now >> 32)) %
         1000000000u;
}

int RunStrictValidate(const std::vector<std::string>& paths, const StrictOptions& options,
                      bool json) {
  std::vector<ModuleReport> reports;
  if (!json && options.strict) {
    std::printf("panelhost validate --strict: seed %u (repeat with --seed %u)\n", options.seed,
                options.seed);
    std::fflush(stdout);
  }
  int failed = 0;
  for (const std::string& path : paths) {
    reports.push_back(CheckModule(path, options));
    if (reports.back().Failures() != 0) ++failed;
    if (!json) PrintText(reports.back(), stdout);
  }
  if (json) std::fputs(ReportsJson(reports, options).c_str(), stdout);
  // Only libraries that are not gauge modules: nothing was validated.
  if (std::all_of(reports.begin(), reports.end(), NotAGaugeModule)) {
    std::fprintf(stderr, "panelhost: no gauge module among the files given\n");
    return 1;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace panelhost

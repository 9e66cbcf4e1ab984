// A strict check: a row of the registry (registry.cpp) with its name, a
// one-line description, what it tries, and the function that runs it on a
// freshly loaded module. Each check lives in a file of its own; adding one is
// that file and one line in the registry. The runner (host/checks/run.cpp)
// gives each check its own process, working folder and Report.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/checks/isolation.h"
#include "host/checks/strict.h"
#include "host/core/host.h"

namespace panelhost::strict {

// Findings of one check: each problem once, however often it recurs.
class Report {
 public:
  Report(std::string check, Sink sink) : check_(std::move(check)), sink_(std::move(sink)) {}

  void Add(Outcome outcome, const std::string& gaugeName, const std::string& record,
           const std::string& field, const std::string& message) {
    if (!seen_.insert(gaugeName + "\n" + record + "\n" + field).second) return;
    if (outcome == Outcome::kFail) ++failures_;
    sink_({check_, outcome, gaugeName, record, field, message});
  }
  void Fail(const std::string& gaugeName, const std::string& record, const std::string& field,
            const std::string& message) {
    Add(Outcome::kFail, gaugeName, record, field, message);
  }
  // The check's closing finding: what it tried, when nothing failed.
  void Pass(const std::string& message) {
    if (failures_ == 0) sink_({check_, Outcome::kPass, "", "", "", message});
  }
  void Skip(const std::string& reason) { sink_({check_, Outcome::kSkip, "", "", "", reason}); }
  int failures() const { return failures_; }
  const std::string& check() const { return check_; }

 private:
  std::string check_;
  Sink sink_;
  std::set<std::string> seen_;
  int failures_ = 0;
};

struct StrictCheck {
  std::string_view name;         // "lifecycle.cycles"
  std::string_view description;  // one line: what must hold
  std::string_view tries;        // one line: the inputs or sequences it runs
  void (*run)(Module& module, const StrictOptions& options, Report& report);
};

// Every strict check, in the order they run.
std::span<const StrictCheck* const> StrictChecks();

}  // namespace panelhost::strict

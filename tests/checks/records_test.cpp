// The record rules as a registry: every rule fires on at least one of the
// deliberately broken modules (testgauge_broken_<n>, malformed_<n>), and
// every failure plain validate gives carries a rule's name. The strict
// checks each have a broken module of their own in strict_test.cpp.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "host/checks/records/rules.h"
#include "host/checks/strict.h"
#include "tests/support.h"

namespace {

TEST(Validate, EveryRecordRuleFiresOnABrokenModule) {
  std::vector<std::string> fixtures;
  for (int n = 1; n <= 17; ++n) fixtures.push_back("testgauge_broken_" + std::to_string(n));
  for (int n = 1; n <= 11; ++n) fixtures.push_back("malformed_" + std::to_string(n));

  panelhost::StrictOptions options;
  options.strict = false;  // the record rules only, each module in a child process
  options.timeoutSeconds = 60;
  std::map<std::string, std::string> firedOn;  // rule -> the first fixture it fired on
  for (const std::string& fixture : fixtures) {
    const panelhost::ModuleReport r =
        panelhost::CheckModule(testsupport::TestModulePath(fixture), options);
    for (const panelhost::Finding& f : r.findings) {
      if (f.outcome == panelhost::Outcome::kFail) firedOn.emplace(f.check, fixture);
    }
  }

  std::set<std::string> rules;
  for (const panelhost::rule::RecordRule& rule : panelhost::rule::RecordRules()) {
    rules.emplace(rule.name);
    EXPECT_FALSE(rule.description.empty()) << rule.name;
    EXPECT_TRUE(firedOn.count(std::string(rule.name)) != 0)
        << rule.name << " fires on none of the broken modules";
  }
  for (const auto& [check, fixture] : firedOn) {
    // module.load: the crashing constructor of malformed_8.
    EXPECT_TRUE(rules.count(check) != 0 || check == "module.load")
        << check << " (on " << fixture << ") is no registered record rule";
  }
}

}  // namespace

// panelhost.exe's strict checks that watch what module code does, under Wine
// on the stress gauges built as DLLs: each fires on the variant broken for it
// with the same finding as on Linux, and none is skipped on a sound module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

namespace {

using ::testing::HasSubstr;

std::string Strict(const std::string& checks, const std::string& dll) {
  return "cd " + testsupport::WindowsDist() + " && wine panelhost.exe validate --strict " + checks +
         " " + dll;
}

struct Broken {
  int variant;
  const char* check;
  const char* finding;  // part of the FAIL line after the check's name
};

TEST(WineStrict, EachWatchingCheckFiresOnItsBrokenStressGauge) {
  ASSERT_TRUE(testsupport::HaveWine());
  const Broken cases[] = {
      {1, "callbacks.no-allocation", "child 1 (string at 4,4), field callback: 1 heap allocation"},
      {2, "callbacks.no-file-io",
       "child 1 (string at 4,4), field callback: 1 file(s) opened and 1 closed"},
      {11, "lifecycle.click-cycles", "mouse list, field handler: "},
      {14, "lifecycle.cycles", "gauge header: 199 more open file descriptor(s)"},
  };
  for (const Broken& c : cases) {
    const std::string dll = "tests/stressgauge_broken_" + std::to_string(c.variant) + ".dll";
    const auto r = testsupport::Run(Strict(std::string("--check ") + c.check, dll));
    EXPECT_NE(r.exitCode, 0) << dll << "\n" << r.output;
    EXPECT_THAT(r.output, HasSubstr(dll + ": FAIL " + c.check + ": gauge \"stress\", " + c.finding))
        << r.output;
  }
  // The leak's finding says how many handles the clicks left open.
  const auto leak =
      testsupport::Run(Strict("--check lifecycle.click-cycles", "tests/stressgauge_broken_11.dll"));
  EXPECT_THAT(leak.output, HasSubstr("a descriptor leaks")) << leak.output;
}

TEST(WineStrict, TheWatchingChecksRunOnSoundModules) {
  ASSERT_TRUE(testsupport::HaveWine());
  const auto r = testsupport::Run(
      Strict("--check callbacks.no-allocation --check callbacks.no-file-io --check "
             "lifecycle.click-cycles --check lifecycle.cycles",
             "tests/stressgauge.dll flightlog.dll ignition_selector.dll"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, ::testing::Not(HasSubstr("SKIP"))) << r.output;
  for (const char* dll : {"tests/stressgauge.dll", "flightlog.dll", "ignition_selector.dll"}) {
    for (const char* check : {"callbacks.no-allocation", "callbacks.no-file-io",
                              "lifecycle.click-cycles", "lifecycle.cycles"}) {
      EXPECT_THAT(r.output, HasSubstr(std::string(dll) + ": PASS " + check + ": "))
          << dll << " " << check;
    }
  }
}

}  // namespace

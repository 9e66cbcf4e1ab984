// panelhost validate --strict: every shipped module passes the run-time
// checks; each deliberately broken stress module makes its check fire; and
// malformed files give clear findings, never a crash or a hang of panelhost.
#include "host/checks/strict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using panelhost::CheckModule;
using panelhost::Finding;
using panelhost::ModuleReport;
using panelhost::Outcome;
using panelhost::StrictOptions;
using testsupport::ModulePath;
using testsupport::TestModulePath;

// A fixed seed, so each run of these tests draws the same random inputs for the hostile checks and
// any failure they find can be repeated.
constexpr std::uint32_t kSeed = 20240611;

// Joins the described line of every finding, each ending in a newline, in report order. It serves
// as the failure message of the expectations, and as the value compared between runs in
// TheSeedRepeatsARun. A report without findings gives "".
std::string All(const ModuleReport& r) {
  std::string s;
  for (const Finding& f : r.findings) s += panelhost::DescribeLine(f) + "\n";
  return s;
}

// The base options every test copies and then narrows (only, timeoutSeconds, isolate, cycles,
// seed): the fixed seed and a 300 s timeout.
StrictOptions Options() {
  StrictOptions o;
  o.seed = kSeed;
  o.timeoutSeconds = 300;
  return o;
}

// The first finding whose check name equals `check` exactly and whose outcome is `outcome`, or
// nullptr when there is none. The Malformed test below matches check names by prefix instead.
const Finding* Find(const ModuleReport& r, const std::string& check, Outcome outcome) {
  for (const Finding& f : r.findings) {
    if (f.check == check && f.outcome == outcome) return &f;
  }
  return nullptr;
}

// ------------------------------------------------------------------ sound modules

class ShippedModule : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedModule, PassesEveryStrictCheck) {
  const std::string name = GetParam();
  // stressgauge is built among the test modules, so its path comes from TestModulePath; every
  // other name is a shipped module under ModulePath.
  const std::string path = name == "stressgauge" ? TestModulePath(name) : ModulePath(name);
  const ModuleReport r = CheckModule(path, Options());
  EXPECT_EQ(r.Failures(), 0) << All(r);
  // Each check ran and passed; only descriptor counting may skip (no click area).
  for (const std::string& check : panelhost::StrictCheckNames()) {
    // Any pass finding of the check counts here, even beside a failing one of the same check; the
    // zero-failure expectation above covers that case.
    const bool passed = Find(r, check, Outcome::kPass) != nullptr;
    const bool skipped =
        check == "lifecycle.click-cycles" && Find(r, check, Outcome::kSkip) != nullptr;
    EXPECT_TRUE(passed || skipped) << check << "\n" << All(r);
  }
}

// Eight modules, each a separate test instance named by its module.
INSTANTIATE_TEST_SUITE_P(Strict, ShippedModule,
                         ::testing::Values("flightlog", "ignition_selector", "starter_crank",
                                           "fuel_ratio_lever", "vintage_altimeter",
                                           "vintage_tachometer", "vintage_airspeed",
                                           "stressgauge"));

// ------------------------------------------------------------------ each check fires

struct BrokenCase {
  // The n of the module file stressgauge_broken_n; variants 7 and 12 also change the options or
  // skip the test.
  int variant;
  const char* check;
  Outcome outcome;
  const char* record;   // part of the finding's record
  const char* field;    // part of the finding's field
  const char* message;  // part of the finding's message
};

// Google Test calls this overload to name each instance in its output, so a case prints as its
// module's file name rather than as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << "stressgauge_broken_" << c.variant; }

class BrokenStress : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenStress, NamesTheFaultItFinds) {
  const BrokenCase& c = GetParam();
#if !defined(PANEL_SANITIZED)
  // The skip is compiled only into builds without PANEL_SANITIZED, so sanitized builds do run
  // variant 12.
  if (c.variant == 12)
    GTEST_SKIP() << "an out-of-range float conversion shows only under the sanitizers";
#endif
  StrictOptions options = Options();
  // Only the check under test runs, so no other check's findings or run time enter the result.
  options.only = {c.check};
  // With this value, case 7's finding must say "did not finish within 2 s", and the test waits 2 s
  // instead of 300.
  if (c.variant == 7) options.timeoutSeconds = 2;  // it spins forever
  const ModuleReport r =
      CheckModule(TestModulePath("stressgauge_broken_" + std::to_string(c.variant)), options);
  bool found = false;
  for (const Finding& f : r.findings) {
    // An empty record or field ("" in cases 9 and 13) matches any finding, because find("")
    // returns 0. The gauge must be "stress" in every case.
    found = found || (f.check == c.check && f.outcome == c.outcome && f.gauge == "stress" &&
                      f.record.find(c.record) != std::string::npos &&
                      f.field.find(c.field) != std::string::npos &&
                      f.message.find(c.message) != std::string::npos);
  }
  EXPECT_TRUE(found) << "expected " << c.check << " (" << panelhost::OutcomeName(c.outcome)
                     << ") on " << c.record << " / " << c.field << " saying \"" << c.message
                     << "\", got:\n"
                     << All(r);
  // Six of the cases expect kCrash, so this test needs Failures() to count crash findings as well
  // as fail findings.
  EXPECT_GT(r.Failures(), 0);
}

const Outcome kFail = Outcome::kFail;
const Outcome kCrash = Outcome::kCrash;
// These record descriptions use the host's wording, "child N (kind at x,y)", and several cases
// share them.
const char* const kText = "child 1 (string at 4,4)";
const char* const kNeedle = "child 3 (needle at 60,40)";

// Variants 5 and 15 expect the same finding. Variant 15 fails only on a random value, which
// TheSeedRepeatsARun relies on.
INSTANTIATE_TEST_SUITE_P(
    Strict, BrokenStress,
    ::testing::Values(
        BrokenCase{1, "callbacks.no-allocation", kFail, kText, "callback", "heap allocation"},
        BrokenCase{2, "callbacks.no-file-io", kFail, kText, "callback",
                   "1 file(s) opened and 1 closed"},
        BrokenCase{3, "records.untouched", kFail, kText, "boxWidth", "was 0x2C, now 0x2D"},
        BrokenCase{4, "hostile.values", kFail, kText, "text", "past its 5 characters"},
        BrokenCase{5, "hostile.values", kFail, kText, "text", "no NUL within its 5 characters"},
        BrokenCase{6, "hostile.values", kCrash, kNeedle, "callback", "token 702 = nan"},
        BrokenCase{7, "hostile.values", kCrash, kNeedle, "callback", "did not finish within 2 s"},
        BrokenCase{8, "records.untouched", kFail, "mouse list", "area 2.helpId", "click handler"},
        BrokenCase{9, "lifecycle.two-instances", kCrash, "", "", "installing two instances"},
        BrokenCase{10, "lifecycle.clicks-before-update", kCrash, "mouse list", "handler",
                   "click area 1 before initialize"},
        BrokenCase{11, "lifecycle.click-cycles", kFail, "mouse list", "handler",
                   "descriptor leaks"},
        BrokenCase{12, "hostile.values", kCrash, "child 2 (icon at 100,4)", "callback",
                   "exit status"},
        BrokenCase{13, "lifecycle.service-order", kCrash, "", "", "update before initialize"},
        BrokenCase{14, "lifecycle.cycles", kFail, "gauge header", "", "more open file descriptor"},
        BrokenCase{15, "hostile.values", kFail, kText, "text", "no NUL within its 5 characters"}));

// A crash in one check does not stop the others: the remaining checks of a
// module whose needle crashes on NaN still run and report.
TEST(Strict, ACrashingCheckLeavesTheOthersRunning) {
  StrictOptions options = Options();
  // Case 6 shows hostile.values crashing on this module. lifecycle.cycles must still reach a pass
  // after that crash.
  options.only = {"hostile.values", "lifecycle.cycles"};
  const ModuleReport r = CheckModule(TestModulePath("stressgauge_broken_6"), options);
  EXPECT_NE(Find(r, "hostile.values", Outcome::kCrash), nullptr) << All(r);
  EXPECT_NE(Find(r, "lifecycle.cycles", Outcome::kPass), nullptr) << All(r);
}

// The checks can run in panelhost's own process (the Windows build has no
// fork): same results for a sound module.
TEST(Strict, RunsInProcessToo) {
  StrictOptions options = Options();
  // The checks run inside the test process itself, with no child process to contain a crash.
  // cycles = 20 replaces the options' default cycle count.
  options.isolate = false;
  options.cycles = 20;
  const ModuleReport r = CheckModule(TestModulePath("stressgauge"), options);
  EXPECT_EQ(r.Failures(), 0) << All(r);
  EXPECT_NE(Find(r, "records.untouched", Outcome::kPass), nullptr) << All(r);
}

// ------------------------------------------------------------------ malformed input

struct MalformedCase {
  const char* file;
  // Matched against the start of the finding's check name, so "records" would also match any check
  // whose name begins with it.
  const char* check;  // a finding of this check (prefix) ...
  Outcome outcome;
  const char* message;  // ... whose text holds this
};

// Names each instance file.check, so the three cases of malformed_3 get distinct names, such as
// malformed_3.icon.bitmaps.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.file << "." << c.check; }

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, GivesAClearFindingAndSkipsTheRunTimeChecks) {
  const MalformedCase& c = GetParam();
  StrictOptions options = Options();
  // 60 s instead of the base 300.
  options.timeoutSeconds = 60;
  const ModuleReport r = CheckModule(TestModulePath(c.file), options);
  bool found = false;
  for (const Finding& f : r.findings) {
    found = found ||
            (f.check.rfind(c.check, 0) == 0 && f.outcome == c.outcome &&
             (f.message + " " + f.field + " " + f.record).find(c.message) != std::string::npos);
  }
  EXPECT_TRUE(found) << "expected " << c.check << " saying \"" << c.message << "\", got:\n"
                     << All(r);
  EXPECT_GT(r.Failures(), 0);
  // A module that fails to load or breaks a record rule must get a skip finding for every run-time
  // check rather than have those checks run.
  for (const std::string& check : panelhost::StrictCheckNames()) {
    EXPECT_NE(Find(r, check, Outcome::kSkip), nullptr) << check << " was not skipped\n" << All(r);
  }
}

// Eighteen cases. malformed_3, malformed_9 and malformed_10 each appear more than once, once for
// each check expected to fire on them.
INSTANTIATE_TEST_SUITE_P(
    Strict, Malformed,
    ::testing::Values(
        MalformedCase{"odd/missing", "module.load", Outcome::kFail, "no such module file"},
        MalformedCase{"odd/notamodule", "module.load", Outcome::kFail, "cannot load as a module"},
        MalformedCase{"odd/truncated", "module.load", Outcome::kFail, "cannot load as a module"},
        MalformedCase{"malformed_1", "gauge.header", Outcome::kFail, "lies outside the module"},
        MalformedCase{"malformed_2", "element.header", Outcome::kFail, "0x1234 lies outside"},
        MalformedCase{"malformed_3", "needle.calibration", Outcome::kFail, "2147483647"},
        MalformedCase{"malformed_3", "string.format", Outcome::kFail, "1073741824"},
        MalformedCase{"malformed_3", "icon.bitmaps", Outcome::kFail, "-5"},
        MalformedCase{"malformed_4", "mouse.list", Outcome::kFail, "no end record"},
        MalformedCase{"malformed_5", "element.tree", Outcome::kFail, "only the root has children"},
        MalformedCase{"malformed_6", "module.gauge-list", Outcome::kFail, "no null end"},
        MalformedCase{"malformed_7", "records", Outcome::kCrash, "the check"},
        MalformedCase{"malformed_8", "module.load", Outcome::kCrash, ""},
        MalformedCase{"malformed_9", "gauge.header", Outcome::kFail, "0x30 lies outside"},
        MalformedCase{"malformed_9", "element.list", Outcome::kFail, "0x20 lies outside"},
        MalformedCase{"malformed_10", "element.callback", Outcome::kFail, "0x42 lies outside"},
        MalformedCase{"malformed_10", "mouse.record", Outcome::kFail, "0x44 lies outside"},
        MalformedCase{"malformed_11", "gauge.routines", Outcome::kFail, "0x48 lies outside"}));

// Plain validate survives every malformed module, and runs each in a child
// process: a module that crashes as it loads (8) or while its records are
// checked (7) is a finding naming it, not the end of panelhost.
TEST(PlainValidate, SurvivesMalformedModules) {
  for (const char* name :
       {"odd/notamodule", "odd/truncated", "malformed_1", "malformed_2", "malformed_3",
        "malformed_4", "malformed_5", "malformed_6", "malformed_7", "malformed_8", "malformed_9",
        "malformed_10", "malformed_11"}) {
    // Runs panelhost as a shell command and captures its exit code and combined output. Each name
    // must give exit status 1 and the line "<path>: FAILED".
    const auto r = testsupport::Run(testsupport::Panelhost() + " validate " + TestModulePath(name));
    EXPECT_EQ(r.exitCode, 1) << name << "\n" << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr(TestModulePath(name) + ": FAILED")) << name;
  }
  // malformed_8 crashes as it loads, so its finding must be reported with the CRASH outcome under
  // module.load.
  const auto crash =
      testsupport::Run(testsupport::Panelhost() + " validate " + TestModulePath("malformed_8"));
  EXPECT_THAT(crash.output, ::testing::HasSubstr("CRASH module.load")) << crash.output;
}

// A library that exports neither record (the sound library beside the
// modules) is a note, not a failure; given nothing but such libraries,
// validate has validated nothing and says so.
TEST(PlainValidate, ALibraryThatIsNoModuleIsANote) {
  const std::string sound = std::string(PANEL_DIST_DIR) + "/libGaugeSound.so";
  // The library is skipped and starter_crank passes, so the exit status is 0: a skipped file is no
  // failure.
  const auto both = testsupport::Run(testsupport::Panelhost() + " validate " + sound + " " +
                                     testsupport::ModulePath("starter_crank"));
  EXPECT_EQ(both.exitCode, 0) << both.output;
  EXPECT_THAT(both.output, ::testing::HasSubstr("libGaugeSound.so: skipped: not a gauge module"));
  // When no file given is a gauge module, validate exits with 1 and says so.
  const auto alone =
      testsupport::Run(testsupport::Panelhost() + " validate " + TestModulePath("odd/noexports"));
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_THAT(alone.output, ::testing::HasSubstr("no gauge module among the files given"));
}

// ------------------------------------------------------------------ the command line

TEST(StrictCommand, PrintsTheSeedAndFailsOnAnyFailure) {
  const auto ok = testsupport::Run(testsupport::Panelhost() + " validate --strict --seed 77 " +
                                   TestModulePath("stressgauge"));
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  // The chosen seed is printed together with the option that repeats the run.
  EXPECT_THAT(ok.output, ::testing::HasSubstr("seed 77 (repeat with --seed 77)"));
  EXPECT_THAT(ok.output, ::testing::HasSubstr("PASS hostile.values:"));
  EXPECT_THAT(ok.output, ::testing::HasSubstr("ok (0 failure(s))"));

  const auto bad =
      testsupport::Run(testsupport::Panelhost() + " validate --strict --check records.untouched " +
                       TestModulePath("stressgauge_broken_3"));
  EXPECT_EQ(bad.exitCode, 1) << bad.output;
  // A failure line reads: outcome, check, gauge name, the record's description and the field. Case
  // 3 above expects boxWidth here.
  EXPECT_THAT(bad.output, ::testing::HasSubstr("FAIL records.untouched: gauge \"stress\", "
                                               "child 1 (string at 4,4), field boxWidth:"));
  EXPECT_THAT(bad.output, ::testing::HasSubstr("repeat with --seed"));
}

TEST(StrictCommand, WritesJson) {
  const auto r = testsupport::Run(
      testsupport::Panelhost() +
      " validate --json --strict --seed 5 --check callbacks.no-allocation " +
      TestModulePath("stressgauge_broken_1") + " " + TestModulePath("odd/notamodule"));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // rfind(..., 0) == 0 holds only when the output begins with this text: the seed, then strict,
  // then the modules array.
  EXPECT_EQ(r.output.rfind("{\n  \"seed\": 5,\n  \"strict\": true,\n  \"modules\": [", 0), 0u)
      << r.output;
  EXPECT_THAT(r.output, ::testing::HasSubstr(
                            "\"check\": \"callbacks.no-allocation\", \"outcome\": \"fail\", "
                            "\"gauge\": \"stress\", \"record\": \"child 1 (string at 4,4)\", "
                            "\"field\": \"callback\""));
  // odd/notamodule fails to load, so its entry has a module.load failure and skip findings for its
  // run-time checks.
  EXPECT_THAT(r.output, ::testing::HasSubstr("\"check\": \"module.load\", \"outcome\": \"fail\""));
  EXPECT_THAT(r.output, ::testing::HasSubstr("\"outcome\": \"skip\""));
  // The output must end by closing the modules array and the top-level object.
  EXPECT_EQ(r.output.substr(r.output.size() - 4), "]\n}\n");
}

// The same seed gives the same random inputs, so a failure can be repeated,
// and another seed other inputs: variant 15 fails only on a random value, and
// its finding names the first that made it fail.
TEST(StrictCommand, TheSeedRepeatsARun) {
  StrictOptions options = Options();
  options.only = {"hostile.values"};
  options.seed = 99;
  const ModuleReport a = CheckModule(TestModulePath("stressgauge_broken_5"), options);
  // Two runs with seed 99 on the same module must produce identical finding lines.
  const ModuleReport b = CheckModule(TestModulePath("stressgauge_broken_5"), options);
  EXPECT_EQ(All(a), All(b));

  const ModuleReport c = CheckModule(TestModulePath("stressgauge_broken_15"), options);
  const ModuleReport d = CheckModule(TestModulePath("stressgauge_broken_15"), options);
  // Only e runs with seed 100; c and d were both run with seed 99.
  options.seed = 100;
  const ModuleReport e = CheckModule(TestModulePath("stressgauge_broken_15"), options);
  // Both runs must fail before they are compared, so the inequality below compares two failing
  // reports rather than reports that passed.
  ASSERT_GT(c.Failures(), 0) << All(c);
  ASSERT_GT(e.Failures(), 0) << All(e);
  EXPECT_EQ(All(c), All(d));
  EXPECT_NE(All(c), All(e)) << "seeds 99 and 100 gave the same inputs";
}

}  // namespace

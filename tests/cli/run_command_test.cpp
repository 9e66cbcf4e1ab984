// panelhost run and the command line as a newcomer meets them: silent
// mistakes that are warnings, a run that owns its output folder, a missing
// gnuplot or img2webp that costs only its picture, Ctrl-C, and the usage
// errors, help and file names of every subcommand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/formats/scenario.h"
#include "host/play/panel.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::Panelhost;

void Spit(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Well-formed statements that cannot be what was meant: a warning naming the
// line each, and the run goes on.
TEST(ScenarioWarnings, NameTheLineOfWhatCannotBeMeant) {
  const std::string head =
      "panel 240 100\ngauge p testgauge panel700 at 0 0\nduration 1\n";  // lines 1-3
  struct Case {
    std::string text;
    const char* warning;  // "" = none
  };
  const Case cases[] = {
      {head + "click 0.5 p 10 10\nfail 0.5 5 on\n", ""},
      {head + "click 0.5 p 200 10\n",
       "w.scn:4: click at 0.5 s on \"p\" at (200,10) hit no click area"},
      {head + "click 0.5 p 10 10 held\n",
       "w.scn:4: click at 0.5 s on \"p\" at (10,10) hit no click area that takes a held button"},
      {"panel 240 100\ngauge p testgauge panel700 at 300 0\nduration 1\n",
       "w.scn:2: gauge \"p\" (120 x 80 at 300,0) lies off the 240 x 100 panel"},
      {"panel 240 100\ngauge p testgauge panel700 at 200 -10 scale 0.5\nduration 1\n",
       "w.scn:2: gauge \"p\" (60 x 40 at 200,-10) reaches past the edge of the 240 x 100 panel"},
      {head + "fail 0.5 999 on\n",
       "w.scn:4: failure key 999 is bound to no element of this panel's gauges (they use 5, 6, 7, "
       "8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::TempDir dir;
    const auto s = panelhost::ParseScenario(c.text, "w.scn");
    panelhost::RunOptions options;
    options.outDir = dir.path().string();
    options.moduleDir = std::string(PANEL_DIST_DIR) + "/tests";
    options.headless = true;
    const auto summary = panelhost::RunScenario(s, options);
    if (std::string(c.warning).empty()) {
      EXPECT_TRUE(summary.warnings.empty()) << summary.warnings.front();
    } else {
      ASSERT_EQ(summary.warnings.size(), 1u);
      EXPECT_THAT(summary.warnings[0], HasSubstr(c.warning));
    }
  }
}

TEST(ScenarioWarnings, ThePanelhostRunPrintsThemAndExitsZero) {
  testsupport::TempDir dir;
  Spit("w.scn",
       "panel 240 100\ngauge p testgauge panel700 at 0 0\nduration 1\nclick 0.5 p 200 10\n");
  const auto r =
      testsupport::Run(Panelhost() + " run w.scn -o out -q --modules " + PANEL_DIST_DIR + "/tests");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("panelhost: warning: w.scn:4: click at 0.5 s"));
  EXPECT_THAT(Slurp("out/index.html"), HasSubstr("hit no click area"));
}

// ------------------------------------------------------------ output folder

class RunOutput : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string Run(const std::string& args) {
    last = testsupport::Run(Panelhost() + " run " + args + " -q --modules " + PANEL_DIST_DIR +
                            "/tests");
    return last.output;
  }
  testsupport::CommandResult last;
};

// A folder with files in it is refused; --force removes what an earlier run
// wrote (a stale log, its snapshots) and leaves other files alone.
TEST_F(RunOutput, ARunOwnsItsFolder) {
  Spit("a.scn",
       "panel 240 100\ngauge p testgauge panel700 at 0 0\nduration 1\ncapture 0.5 first\n");
  Spit("b.scn",
       "panel 240 100\ngauge p testgauge panel700 at 0 0\nduration 1\ncapture 0.5 second\n");
  Run("a.scn -o out");
  ASSERT_EQ(last.exitCode, 0) << last.output;
  ASSERT_TRUE(fs::exists("out/first.png"));
  Spit("out/data_log.txt", "Recording Enabled\n");  // as an older run's recorder left it
  Spit("out/notes.txt", "mine");

  Run("b.scn -o out");
  EXPECT_EQ(last.exitCode, 1);
  EXPECT_THAT(last.output, HasSubstr("out: the output folder is not empty"));
  EXPECT_TRUE(fs::exists("out/first.png"));
  EXPECT_FALSE(fs::exists("out/second.png"));

  Run("b.scn -o out --force");
  EXPECT_EQ(last.exitCode, 0) << last.output;
  EXPECT_THAT(last.output, HasSubstr("0 log rows"));
  EXPECT_THAT(last.output, HasSubstr("left alone, not written by panelhost: notes.txt"));
  EXPECT_FALSE(fs::exists("out/first.png"));
  EXPECT_FALSE(fs::exists("out/data_log.txt"));
  EXPECT_TRUE(fs::exists("out/second.png"));
  EXPECT_EQ(Slurp("out/notes.txt"), "mine");
  EXPECT_THAT(Slurp("out/index.html"), Not(HasSubstr("data_log")));

  Run("b.scn");
  EXPECT_EQ(last.exitCode, 1);
  EXPECT_THAT(last.output, HasSubstr("--output is required"));
}

// A folder the run cannot write in fails before the flight, headless or
// not, naming the path.
TEST_F(RunOutput, AReadOnlyFolderFailsAndSaysWhere) {
  if (geteuid() == 0 && testsupport::Run("command -v setpriv").exitCode != 0) {
    GTEST_SKIP() << "running as root without setpriv: a read-only folder cannot be made";
  }
  Spit("a.scn", "panel 240 100\ngauge p testgauge panel700 at 0 0\nduration 1\n");
  fs::create_directory("ro");
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions("a.scn", fs::perms::all, fs::perm_options::add);
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string as =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  for (const char* headless : {"", " --headless"}) {
    const auto r = testsupport::Run(as + Panelhost() + " run a.scn -o ro -q --modules " +
                                    PANEL_DIST_DIR + "/tests" + headless);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("ro/.panelhost-run: cannot write in the output folder"));
  }
}

// ------------------------------------------------- missing tools, Ctrl-C

// Without gnuplot and img2webp the run writes the log, the CSV, the
// snapshot and the page, which says what is missing and which package
// brings it; no frames or messages are left behind.
TEST(RunDegrades, WithoutGnuplotAndImg2webp) {
  testsupport::TempDir dir;
  Spit("r.scn",
       "panel 700 100\ngauge rec flightlog recpanel at 0 0\nduration 4\nanimate 0.5\n"
       "click 0.1 rec 56 10\ncapture 3 shot\n");
  fs::create_directory("empty");
  const auto r = testsupport::Run("PATH=" + (dir.path() / "empty").string() + " " + Panelhost() +
                                  " run r.scn -o out -q");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("warning: no plots:"));
  EXPECT_THAT(r.output, HasSubstr("warning: no animation: img2webp is not installed"));
  for (const char* f : {"data_log.txt", "data_log.csv", "shot.png", "index.html"}) {
    EXPECT_TRUE(fs::exists(dir.path() / "out" / f)) << f;
  }
  EXPECT_FALSE(fs::exists("out/animation"));
  EXPECT_FALSE(fs::exists("out/panel.webp"));
  const std::string page = Slurp("out/index.html");
  EXPECT_THAT(page, HasSubstr("No plots:"));
  EXPECT_THAT(page, HasSubstr("gnuplot-nox"));
  EXPECT_THAT(page, HasSubstr("No animation: img2webp is not installed (Debian package webp)"));
}

// Ctrl-C in the middle of a run removes the animation frames written so far.
TEST(RunDegrades, InterruptedRunRemovesItsFrames) {
  testsupport::TempDir dir;
  Spit("long.scn",
       "panel 240 100\ngauge p testgauge panel700 at 0 0\nduration 3600\nanimate 0.1\n"
       "capture 0.1 early\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string modules = std::string(PANEL_DIST_DIR) + "/tests";
    std::string host = std::string(PANEL_DIST_DIR) + "/panelhost";
    // Through the emulator when the suite runs emulated, as every program of ours.
    std::string emulator = testsupport::EmulatorPath();
    std::vector<std::string> args = {"run", "long.scn", "-o", "out", "-q", "--modules", modules};
    args.insert(args.begin(), host);
    if (!emulator.empty()) args.insert(args.begin(), emulator);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Wait (up to a minute) until frames exist, then interrupt.
  bool frames = false;
  for (int i = 0; i < 600 && !frames; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    frames = fs::exists("out/animation/frame000003.png");
  }
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(frames) << "no animation frame appeared";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_FALSE(fs::exists("out/animation"));
  // What it wrote before the stop is listed for a later --force.
  EXPECT_THAT(Slurp("out/.panelhost-run"), HasSubstr("early.png"));
}

// ------------------------------------------------------------- command line

TEST(CommandLine, UsageErrorsHelpAndFileNames) {
  testsupport::TempDir dir;
  const std::string host = Panelhost();
  const std::string recorder = testsupport::ModulePath("flightlog");
  Spit("data_log.txt", "Recording Enabled\n");
  struct Case {
    std::string args;
    int exitCode;
    const char* output;
  };
  const Case cases[] = {
      {"", 1, "A subcommand is required"},
      {"fly", 1, "unknown subcommand \"fly\"; the subcommands are list, describe"},
      {"help", 0, "describe"},
      {"help run", 0, "docs/scenario.md"},
      {"help fly", 1, "no subcommand \"fly\""},
      {"render " + recorder + " hp -o x.jpg", 1, "panelhost writes PNG pictures only"},
      {"log data_log.txt --plot x.svg", 1, "panelhost writes PNG pictures only"},
      {"render " + recorder + " hp -o x.png --set 402", 1, "--set expects TOKEN=VALUE"},
      {"render " + recorder + " speed -o x.png", 1, "its gauges are \"recpanel\""},
      {"validate --strict --check nosuch " + recorder, 1,
       "--check \"nosuch\" names no check; the checks are:\n  hostile.values"},
      {"validate --check hostile " + recorder, 1, "add --strict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = testsupport::Run(host + " " + c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.output));
  }
  EXPECT_FALSE(fs::exists("x.jpg"));
  EXPECT_FALSE(fs::exists("x.svg"));
  // The host rules are shown once, in the top-level help.
  EXPECT_THAT(testsupport::Run(host + " --help").output, HasSubstr("Host rules"));
  EXPECT_THAT(testsupport::Run(host + " render --help").output, Not(HasSubstr("Host rules")));
}

// render runs the engine model and keeps a gauge's files out of the current
// folder, and says what it wrote.
TEST(CommandLine, RenderAppliesEngineControlsAndWritesOnlyThePicture) {
  testsupport::TempDir dir;
  const std::string host = Panelhost();
  const auto rec = testsupport::Run(host + " render " + testsupport::ModulePath("flightlog") +
                                    " recpanel -o rec.png --click 56,10 --updates 3");
  EXPECT_EQ(rec.exitCode, 0) << rec.output;
  EXPECT_THAT(rec.output, HasSubstr("wrote rec.png (436 x 85 pixels)"));
  EXPECT_FALSE(fs::exists("data_log.txt")) << "the recorder's log landed in the current folder";
  const std::string mag = testsupport::ModulePath("ignition_selector");
  ASSERT_EQ(testsupport::Run(host + " render " + mag + " mag -o off.png").exitCode, 0);
  const auto on = testsupport::Run(host + " render " + mag + " mag -o on.png --click 225,150");
  ASSERT_EQ(on.exitCode, 0) << on.output;
  EXPECT_NE(Slurp("off.png"), Slurp("on.png")) << "the click did not move the switch";
}

// A module whose records point outside it (a gauge header, an element, a
// callback) would crash panelhost as it follows them: every subcommand that
// runs gauges checks the records first, refuses such a module naming the
// broken rule, and writes nothing.
TEST(CommandLine, AModuleWithBrokenRecordsIsRefusedNotFollowed) {
  testsupport::TempDir dir;
  const std::string host = Panelhost();
  struct Case {
    std::string module, check;
  };
  const Case cases[] = {{"malformed_1", "gauge.header"},
                        {"malformed_2", "element.header"},
                        {"malformed_7", "CRASH records"},
                        {"malformed_10", "element.callback"}};
  for (const Case& c : cases) {
    const std::string path = testsupport::TestModulePath(c.module);
    for (const std::string& args : {"list " + path, "describe " + path, "describe --json " + path,
                                    "render " + path + " bad -o bad.png"}) {
      SCOPED_TRACE(args);
      const auto r = testsupport::Run(host + " " + args);
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_THAT(r.output, HasSubstr(path + ": its records break a rule"));
      EXPECT_THAT(r.output, HasSubstr(c.check));
      EXPECT_THAT(r.output, HasSubstr("panelhost validate " + path));
    }
  }
  EXPECT_FALSE(fs::exists("bad.png"));
  Spit("m.scn", "panel 200 100\ngauge b malformed_1 bad at 0 0\nduration 1\n");
  const auto run =
      testsupport::Run(host + " run m.scn -o out -q --modules " + PANEL_DIST_DIR + "/tests");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("malformed_1.so: its records break a rule"));
  EXPECT_FALSE(fs::exists("out")) << "a refused run left its output folder";
}

}  // namespace

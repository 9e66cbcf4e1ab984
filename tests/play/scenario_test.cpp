// Scenarios played: a run on the test gauge, and the default flight through
// all seven modules (the format itself: tests/formats/scenario_test.cpp).
#include "host/formats/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/checks/watch.h"
#include "host/play/panel.h"
#include "tests/support.h"

namespace {

using panelhost::ParseScenario;
using ::testing::HasSubstr;

TEST(ScenarioRun, DrivesVariablesClicksAndCaptures) {
  testsupport::TempDir dir;
  const auto s = ParseScenario(
      "panel 240 100\n"
      "gauge p testgauge panel700 at 0 0\n"
      "gauge d testgauge dial610 at 120 0 scale 0.5\n"
      "duration 2\n"
      "table 600\n0 0\n2 100\nend\n"
      "set 501 7\n"
      "click 0.5 p 10 10\nclick 1 p 100 10\n"
      "capture 1 middle\n",
      "run.scn");
  panelhost::RunOptions options;
  options.outDir = (dir.path() / "out").string();
  options.moduleDir = std::string(PANEL_DIST_DIR) + "/tests";
  const auto summary = panelhost::RunScenario(s, options);
  EXPECT_EQ(summary.frames, 36);
  // Callback 3 after install, 6 every frame, and the two clicks in time order.
  EXPECT_EQ(summary.keyEvents, 1u + 36u + 2u);
  ASSERT_EQ(summary.captures, std::vector<std::string>{"middle.png"});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "middle.png"));
  EXPECT_TRUE(summary.problems.empty());
}

TEST(ScenarioRun, MissingGaugeNamesTheScenarioLine) {
  testsupport::TempDir dir;
  const auto s =
      ParseScenario("panel 10 10\ngauge p testgauge nosuch at 0 0\nduration 1\n", "x.scn");
  panelhost::RunOptions options;
  options.outDir = dir.path().string();
  options.moduleDir = std::string(PANEL_DIST_DIR) + "/tests";
  EXPECT_THAT([&] { panelhost::RunScenario(s, options); },
              ::testing::ThrowsMessage<panelhost::Error>(
                  HasSubstr("x.scn:2: module testgauge has no gauge \"nosuch\"; its gauges are "
                            "\"panel700\", \"dial610\"")));
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DefaultFlight, GeneratedFileIsUpToDate) {
  const auto generated = testsupport::Run(testsupport::Emulator() + PANEL_BUILD_DIR +
                                          "/scenarios/make_default_flight");
  ASSERT_EQ(generated.exitCode, 0);
  EXPECT_TRUE(generated.output ==
              Slurp(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn"))
      << "scenarios/default_flight.scn differs from its generator's output: run `make scenario`";
}

TEST(DefaultFlight, RecordsAroundThePauseAndStartsTheEngine) {
  testsupport::TempDir dir;
  const auto s =
      panelhost::LoadScenario(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn");
  panelhost::RunOptions options;
  options.outDir = dir.path().string();
  options.moduleDir = PANEL_DIST_DIR;
  options.headless = true;
  const auto summary = panelhost::RunScenario(s, options);
  EXPECT_TRUE(summary.problems.empty()) << summary.problems.front();
  EXPECT_TRUE(summary.warnings.empty()) << summary.warnings.front();
  EXPECT_GE(summary.sounds, 4u) << "load, prepare, and a click per magneto step";
  // The crank is clicked every 0.25 s from 11 s: 32 clicks engage it and the
  // third impulse after them, the 35th click at 19.5 s, fires the engine,
  // which then runs to the end of the flight.
  EXPECT_DOUBLE_EQ(summary.engineStartedAt, 19.5);
  EXPECT_TRUE(summary.engineRunningAtEnd);

  std::istringstream log(Slurp(dir.path() / "data_log.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "Recording Enabled");
  EXPECT_EQ(lines.back(), "End recording");
  int headers = 0;
  int lastIndex = -1;
  int jumps = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("index\t", 0) == 0) {
      ++headers;
      continue;
    }
    const int index = std::stoi(lines[i]);
    if (lastIndex >= 0 && index != lastIndex + 1) ++jumps;
    lastIndex = index;
  }
  EXPECT_EQ(headers, 2) << "the header, and again after the resume";
  EXPECT_EQ(jumps, 1) << "the index jumps once, over the pause";
}

// The recorder's "Rpm" readout and the tachometer's needle, read off the same
// frame, tell the same engine speed: the dial's numerals are hundreds of rpm
// with 13 at 100 per cent, so rpm / 100 = per cent x 13 / 100.
TEST(DefaultFlight, TachometerDialAndRpmReadoutAgree) {
  testsupport::TempDir dir;
  const auto s =
      panelhost::LoadScenario(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn");
  panelhost::Panel panel(s, PANEL_DIST_DIR);
  std::size_t recorder = 0, tachometer = 0;
  for (std::size_t i = 0; i < s.gauges.size(); ++i) {
    if (s.gauges[i].gauge == "recpanel") recorder = i;
    if (s.gauges[i].gauge == "vintage_tachometer") tachometer = i;
  }
  // The Rpm readout sits at (220,4) of the recorder panel.
  const gauge::ElementHeader* rpmText = nullptr;
  for (const gauge::ElementHeader* e : panel.gauge(recorder).Children()) {
    if (e->kind == gauge::kString && e->x == 220 && e->y == 4) rpmText = e;
  }
  ASSERT_NE(rpmText, nullptr);
  const gauge::ElementHeader* needle = panel.gauge(tachometer).Child(0);
  double highest = 0;
  for (const double moment : {50.0, 95.0, 205.0, 270.0}) {  // take-off, climb, cruise, descent
    while (panel.time() < moment) panel.Tick();
    const int rpm = std::stoi(panel.gauge(recorder).Text(rpmText));
    const double percent = panel.gauge(tachometer).State(needle).value;
    const double dialHundreds = percent * 13.0 / 100.0;
    EXPECT_NEAR(rpm / 100.0, dialHundreds, 0.02)
        << "at " << moment << " s: Rpm " << rpm << ", dial at " << dialHundreds;
    EXPECT_LE(percent, 100.0) << "at " << moment << " s: in the red arc";
    highest = std::max(highest, percent);
  }
  EXPECT_GT(highest, 90.0) << "the engine never neared its rated speed";
}

// Every gauge's update and frame through the host allocate nothing once warm:
// at three moments of the default flight (the engine just started, cruise
// with the recorder writing, the recording stopped), counted by the host's
// allocation interposer over repeated calls.
TEST(DefaultFlight, UpdatesAndFramesAllocateNothing) {
  panelhost::watch::Arm();
  {
    std::string probe(100, 'x');  // one allocation inside the C++ library
    ASSERT_EQ(probe.size(), 100u);
  }
  ASSERT_GE(panelhost::watch::Disarm().allocations, 1u) << "the counter misses operator new";

  testsupport::TempDir dir;
  std::error_code ec;
  std::filesystem::copy(std::filesystem::path(PANEL_DIST_DIR) / "SOUND", dir.path() / "SOUND",
                        std::filesystem::copy_options::recursive, ec);
  const auto s =
      panelhost::LoadScenario(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn");
  panelhost::Panel panel(s, PANEL_DIST_DIR);
  ASSERT_EQ(panel.gaugeCount(), 16u);
  for (const double moment : {22.0, 200.0, 356.0}) {
    while (panel.time() < moment) panel.Tick();
    for (std::size_t i = 0; i < panel.gaugeCount(); ++i) {
      panelhost::Gauge& g = panel.gauge(i);
      SCOPED_TRACE(testing::Message() << g.header()->name << " at " << moment << " s");
      g.Update();  // warm-up: the first call may size the host's buffers
      g.Frame();
      panelhost::watch::Arm();
      for (int n = 0; n < 20; ++n) g.Update();
      EXPECT_EQ(panelhost::watch::Disarm().allocations, 0u) << "in Update";
      panelhost::watch::Arm();
      for (int n = 0; n < 20; ++n) g.Frame();
      EXPECT_EQ(panelhost::watch::Disarm().allocations, 0u) << "in Frame";
    }
  }
}

}  // namespace

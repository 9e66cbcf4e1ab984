// The supervisor of the live panel's gauge process, driving the real
// panelhost and the tests' crashing gauge (tests/live/crash.scn): a gauge
// that crashes in a click, one that hangs in its value callback, and a panel
// that cannot be built are each reported as a fault naming the place, and a
// restart brings the gauges back.
#include "host/serve/supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using namespace panelhost::serve;

// Seconds to wait; under qemu-i386 the gauges run some 15 times slower.
double Patience(double seconds) {
  return testsupport::EmulatorPath().empty() ? seconds : seconds * 15;
}

template <typename Test>
bool Until(Test test, double seconds, Supervisor* watch = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (watch != nullptr) watch->Watch();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct SupervisorTest : ::testing::Test {
  testsupport::TempDir dir;
  Board board;

  std::unique_ptr<Supervisor> Make(const std::string& scenario) {
    std::vector<std::string> command;
    if (!testsupport::EmulatorPath().empty()) command.push_back(testsupport::EmulatorPath());
    command.push_back(std::string(PANEL_DIST_DIR) + "/panelhost");
    GaugeProcessSetup setup;
    setup.scenario = scenario;
    setup.moduleDir = std::string(PANEL_DIST_DIR) + "/tests";
    setup.folder = dir.path().string();
    return std::make_unique<Supervisor>(board, command, setup, 1.0);
  }
  static Command ClickAt(int gauge, int x, int y) {
    Command c;
    c.verb = Command::Verb::kClick;
    c.gauge = gauge;
    c.x = x;
    c.y = y;
    c.event = 0x20000000;
    return c;
  }
  bool Started() {
    return Until([&] { return board.hello() && board.hello()->gauges.size() == 2; }, Patience(30));
  }
};

const std::string kCrashScenario = std::string(PANEL_SOURCE_DIR) + "/tests/live/crash.scn";

TEST_F(SupervisorTest, ACrashInAClickIsAFaultAndARestartBringsTheGaugesBack) {
  // The crashing gauge's panel, with its needle's variable set by the
  // scenario, so that it is listed with a value.
  const fs::path scenario = dir.path() / "crash_set.scn";
  {
    std::ifstream in(kCrashScenario);
    std::ofstream out(scenario);
    out << in.rdbuf() << "set 500 7\n";
  }
  auto supervisor = Make(scenario.string());
  supervisor->Start(false);
  ASSERT_TRUE(Started());
  EXPECT_EQ(supervisor->Restart()->status, 409) << "nothing to restart while running";
  // The left click area of the crashing variant writes through a null pointer.
  const Supervisor::Answer crashed = supervisor->Ask(ClickAt(0, 10, 10));
  ASSERT_FALSE(crashed.reply);
  EXPECT_EQ(crashed.refusal.status, 503);
  EXPECT_NE(crashed.refusal.message.find(
                "the gauges stopped: gauge \"crasher\", call mouse handler at (10,10), "
                "event 0x20000000: "),
            std::string::npos)
      << crashed.refusal.message;
  ASSERT_TRUE(board.fault());
  EXPECT_EQ(board.fault()->gauge, "crasher");
#if !defined(PANEL_SANITIZED)
  EXPECT_EQ(board.fault()->signal, 11);
  EXPECT_NE(board.fault()->message.find("signal 11 (SIGSEGV, "), std::string::npos);
#endif
  // Commands wait for the restart; a value held meanwhile is kept for it.
  Command step;
  step.verb = Command::Verb::kStep;
  const auto refused = supervisor->Send(step);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message.find("restart them first"), std::string::npos);
  EXPECT_FALSE(supervisor->Hold({false, 500}, 42));

  ASSERT_FALSE(supervisor->Restart());
  EXPECT_FALSE(board.fault());
  ASSERT_TRUE(Until(
      [&] {
        const Supervisor::Answer a = supervisor->Ask(ClickAt(0, 70, 10));
        return a.reply && a.reply->found && a.reply->hit;
      },
      Patience(30)));
  // The value held while the gauges were stopped stands in the new process.
  const auto variables = board.hello()->variables;
  const auto held = std::find_if(variables.begin(), variables.end(), [](const ReadVariable& v) {
    return v.key == panelhost::VariableKey{false, 500};
  });
  ASSERT_NE(held, variables.end()) << "the needle's variable is listed";
  Board::Seen seen;
  EXPECT_TRUE(Until(
      [&] {
        const auto news = board.Next(seen, std::chrono::milliseconds(0));
        return news && news->state &&
               news->state->values[static_cast<std::size_t>(held - variables.begin())] == 42;
      },
      Patience(10)));
  supervisor->Stop();
  EXPECT_EQ(board.counts().faults, 1) << "a stop asked for is no fault";
}

TEST_F(SupervisorTest, ACallThatNeverReturnsIsStoppedByTheWatchdog) {
  auto supervisor = Make(kCrashScenario);
  supervisor->Start(true);
  ASSERT_TRUE(Started());
  // Held at 13131, variable 500 makes the needle's callback never return.
  ASSERT_FALSE(supervisor->Hold({false, 500}, 13131));
  ASSERT_TRUE(Until([&] { return board.fault().has_value(); }, Patience(20), supervisor.get()));
  const Fault fault = *board.fault();
  EXPECT_TRUE(fault.timeout);
  EXPECT_EQ(fault.gauge, "crasher");
  EXPECT_NE(fault.message.find("gauge \"crasher\", call update (the value callbacks): no answer "
                               "within 1 s (stopped with SIGKILL)"),
            std::string::npos)
      << fault.message;
}

TEST_F(SupervisorTest, APanelThatCannotBeBuiltIsAFaultSayingWhy) {
  const fs::path scenario = dir.path() / "missing.scn";
  std::ofstream(scenario) << "panel 320 200\ngauge lost nothing panel700 at 10 10\nduration 5\n";
  auto supervisor = Make(scenario.string());
  supervisor->Start(true);
  ASSERT_TRUE(Until([&] { return board.fault().has_value(); }, Patience(30)));
  const Fault fault = *board.fault();
  EXPECT_NE(fault.message.find("the panel could not be built: "), std::string::npos)
      << fault.message;
  EXPECT_NE(fault.message.find("missing.scn:2: "), std::string::npos) << fault.message;
  EXPECT_TRUE(fault.gauge.empty()) << "not in a module call";
  EXPECT_FALSE(board.hello());
}

}  // namespace

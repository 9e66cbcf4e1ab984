// The release package under Wine, installed the way INSTALL.txt says: the
// modules in the host's gauge folder, GaugeSound.dll beside the host's
// executable, SOUND in its working folder. panelhost.exe, started from its
// own folder like a simulator, validates every module and clicks the magneto
// switch; Wine's trace of the calls into native DLLs shows the sound library
// found where it was put and called by the module.
#include "tests/dist/package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using ::testing::HasSubstr;

// The calls into GaugeSound.dll by ordinal, in order, with their arguments
// and results, as Wine's snoop channel reports them, one per line:
// "RET  GaugeSound.1(6ffc602c,6ffc4048 "SOUND\\QLMT_Zx401_sw1.wav") retval=00000001".
std::vector<std::pair<int, std::string>> SoundCalls(const std::string& trace) {
  std::vector<std::pair<int, std::string>> calls;
  const std::string mark = "RET  GaugeSound.";
  for (std::size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
    const std::size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at + mark.size(), end - at - mark.size());
    const int ordinal = std::atoi(line.c_str());
    // Ordinal 100 is panelhost connecting its observer, not the module.
    if (ordinal == 100) continue;
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(") retval=");
    if (open == std::string::npos || close == std::string::npos) continue;
    calls.emplace_back(
        ordinal, line.substr(open + 1, close - open - 1) + " -> " + line.substr(close + 9, 8));
  }
  return calls;
}

TEST(WinePackage, InstalledAsInstallTextSaysEveryModuleValidatesAndTheSwitchClicks) {
  REQUIRE_PACKAGE();
  if (!testsupport::HaveWine()) GTEST_SKIP() << "wine is not installed (make test installs it)";
  testsupport::TempDir dir;
  const std::filesystem::path unpacked = dir.path() / "download";
  ASSERT_EQ(package::Unpack(package::ModulesZip(), unpacked), "");
  ASSERT_EQ(package::Unpack(package::HostZip(), unpacked), "");

  // The host's folder, its gauge folder, and what goes where.
  const std::filesystem::path sim = dir.path() / "sim";
  const std::filesystem::path modules = unpacked / package::ModulesTop();
  std::filesystem::create_directories(sim / "gauges");
  std::filesystem::copy(unpacked / ("panelhost-" + package::Version() + "-win32") / "panelhost.exe",
                        sim);
  for (const auto& m : package::Modules()) {
    std::filesystem::copy(modules / "gauges" / (m + ".dll"), sim / "gauges");
  }
  std::filesystem::copy(modules / "GaugeSound.dll", sim);
  std::filesystem::copy(modules / "SOUND", sim / "SOUND");

  // Where Wine is installed but cannot start a 32-bit program, say so.
  const auto help = testsupport::Run("cd " + sim.string() + " && wine panelhost.exe --help");
  if (help.exitCode != 0) GTEST_SKIP() << "wine cannot run panelhost.exe here: " << help.output;

  // Started from the host's folder, with Windows paths, as a simulator is.
  std::string all;
  for (const auto& m : package::Modules()) all += " 'gauges\\" + m + ".dll'";
  const auto validate =
      testsupport::Run("cd " + sim.string() + " && wine panelhost.exe validate" + all);
  EXPECT_EQ(validate.exitCode, 0) << validate.output;
  for (const auto& m : package::Modules()) {
    EXPECT_THAT(validate.output, HasSubstr("gauges\\" + m + ".dll: ok")) << validate.output;
  }

  // One click on the right-hand part of the switch, traced.
  const auto click = testsupport::Run(
      "cd " + sim.string() +
      " && WINEDEBUG=+loaddll,+snoop wine panelhost.exe render 'gauges\\ignition_selector.dll' "
      "mag --set 399=1 --click 250,150 -o Z:" +
      (dir.path() / "mag.png").string());
  ASSERT_EQ(click.exitCode, 0) << click.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "mag.png"));

  // The library was found in the host's folder (the gauge folder has none).
  EXPECT_THAT(click.output, ::testing::ContainsRegex(
                                R"(Loaded L".*\\\\sim\\\\GaugeSound\.dll" at [0-9A-F]+: native)"));
  EXPECT_FALSE(std::filesystem::exists(sim / "gauges" / "GaugeSound.dll"));

  // Load (1) found the wave through the relative path, prepare (11) followed,
  // the click played (7; where Wine has no audio device the play fails and
  // the module reloads and plays once more), and the gauge's end released it
  // (14).
  const auto calls = SoundCalls(click.output);
  std::vector<int> ordinals;
  ordinals.reserve(calls.size());
  for (const auto& c : calls) ordinals.push_back(c.first);
  ASSERT_FALSE(calls.empty()) << click.output;
  EXPECT_EQ(ordinals.front(), 1);
  EXPECT_THAT(calls.front().second, HasSubstr("\"SOUND\\\\QLMT_Zx401_sw1.wav\""));
  EXPECT_THAT(calls.front().second, ::testing::EndsWith("-> 00000001")) << "the wave did not load";
  ASSERT_GE(calls.size(), 4u) << click.output;
  EXPECT_EQ(ordinals[1], 11);
  EXPECT_EQ(ordinals[2], 7);
  EXPECT_EQ(ordinals.back(), 14);
}

}  // namespace

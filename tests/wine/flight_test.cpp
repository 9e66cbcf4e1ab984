// The default flight through the Windows build under Wine writes the same
// "data_log.txt" as the Linux build, apart from its CR LF line ends.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support.h"

namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WineFlight, DefaultFlightLogMatchesLinux) {
  testsupport::TempDir dir;
  const std::string scenario = std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn";
  const auto onLinux = testsupport::Run(testsupport::Panelhost() + " run " + scenario +
                                        " --headless -q -o " + (dir.path() / "linux").string());
  ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
  const auto onWindows = testsupport::Run(
      "cd " + testsupport::WindowsDist() + " && wine panelhost.exe run Z:" + scenario +
      " --headless -q -o Z:" + (dir.path() / "windows").string());
  ASSERT_EQ(onWindows.exitCode, 0) << onWindows.output;

  const std::string linuxLog = Slurp(dir.path() / "linux" / "data_log.txt");
  std::string windowsLog = Slurp(dir.path() / "windows" / "data_log.txt");
  ASSERT_GT(linuxLog.size(), 10000u);
  ASSERT_NE(windowsLog.find("\r\n"), std::string::npos)
      << "a Windows text stream ends lines with CR LF";
  std::string lf;
  for (std::size_t i = 0; i < windowsLog.size(); ++i) {
    if (windowsLog[i] == '\r' && i + 1 < windowsLog.size() && windowsLog[i + 1] == '\n') continue;
    lf += windowsLog[i];
  }
  EXPECT_TRUE(lf == linuxLog) << "the logs differ beyond their line ends";
}

// run copies the module folder's SOUND/ into its folder, so the selector's
// click sound loads and its clicks play it: the sound calls are more than the
// one failed load they were when the Windows build copied nothing. (Without
// an audio device under Wine each play fails and the selector loads the
// sound again, so the count is not the Linux one.)
TEST(WineFlight, RunCopiesTheSoundFolderSoTheClicksPlay) {
  testsupport::TempDir dir;
  {
    std::ofstream scenario(dir.path() / "mag.scn");
    scenario << "panel 400 400\ngauge m ignition_selector mag at 0 0\nduration 2\n"
                "click 0.5 m 225 150\nclick 1 m 225 150\n";
  }
  const auto r =
      testsupport::Run("cd " + testsupport::WindowsDist() +
                       " && wine panelhost.exe run Z:" + (dir.path() / "mag.scn").string() +
                       " --headless -o Z:" + (dir.path() / "out").string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string wave = "SOUND/QLMT_Zx401_sw1.wav";
  const std::string copied = Slurp(dir.path() / "out" / wave);
  const std::string shipped = Slurp(testsupport::WindowsDist() + "/" + wave);
  EXPECT_TRUE(!shipped.empty() && copied == shipped)
      << wave << " in the run's folder has " << copied.size() << " bytes, the shipped one "
      << shipped.size();
  const auto at = r.output.find(" sound calls");
  ASSERT_NE(at, std::string::npos) << r.output;
  const auto from = r.output.rfind(' ', at - 1) + 1;
  EXPECT_GE(std::stoi(r.output.substr(from, at - from)), 4)
      << "load and prepare at install, a play for each click\n"
      << r.output;
}

// Without an audio device the Windows library's plays fail and the selector
// loads its sound again; GAUGESOUND_FAIL_PLAY=1 makes both libraries act as on
// such a machine (Wine may or may not have one). For the same device the two
// builds make the same calls with the same results, and each says once that
// the device is missing: run's summary of the default flight, and the calls
// render --sounds lists click by click.
TEST(WineFlight, SoundCallsMatchLinuxWithoutADevice) {
  testsupport::TempDir dir;
  const std::string scenario = std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn";
  const std::string noDevice = "GAUGESOUND_FAIL_PLAY=1 ";
  const std::string windows =
      noDevice + "sh -c 'cd " + testsupport::WindowsDist() + " && wine panelhost.exe ";
  struct Case {
    std::string linux, windows;
    std::string calls;  // what the calls must hold
  };
  const Case cases[] = {
      {noDevice + testsupport::Panelhost() + " run " + scenario + " --headless -o " +
           (dir.path() / "linux").string(),
       windows + "run Z:" + scenario + " --headless -o Z:" + (dir.path() / "windows").string() +
           "'",
       "11 sound calls"},
      {noDevice + testsupport::Panelhost() + " render " +
           testsupport::ModulePath("ignition_selector") +
           " mag --sounds --click 225,150 --click 79,150 -o " + (dir.path() / "l.png").string(),
       windows + "render ignition_selector.dll mag --sounds --click 225,150 --click 79,150 -o Z:" +
           (dir.path() / "w.png").string() + "'",
       "play 0 load 1 play 0"},
  };
  // The lines that tell the calls: run's summary (after the scenario's
  // name) and its sound line, render's "sounds" lines.
  auto calls = [](const std::string& output) {
    std::string kept;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (const auto at = line.find(": 6480 frames"); at != std::string::npos) {
        kept += line.substr(at) + "\n";
      } else if (line.starts_with("sounds") || line.starts_with("  sound:")) {
        kept += line + "\n";
      }
    }
    return kept;
  };
  for (const Case& c : cases) {
    const auto onLinux = testsupport::Run(c.linux);
    ASSERT_EQ(onLinux.exitCode, 0) << c.linux << "\n" << onLinux.output;
    const auto onWindows = testsupport::Run(c.windows);
    ASSERT_EQ(onWindows.exitCode, 0) << c.windows << "\n" << onWindows.output;
    const std::string linuxCalls = calls(onLinux.output);
    EXPECT_EQ(calls(onWindows.output), linuxCalls) << c.windows;
    EXPECT_NE(linuxCalls.find(c.calls), std::string::npos) << linuxCalls;
    // The missing device is said once.
    const auto first = linuxCalls.find("no sound output device here");
    EXPECT_NE(first, std::string::npos) << linuxCalls;
    EXPECT_EQ(linuxCalls.find("no sound output device here", first + 1), std::string::npos)
        << linuxCalls;
  }
}

}  // namespace

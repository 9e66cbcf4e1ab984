// The default flight through the Windows build under Wine writes the same
// "data_log.txt" as the Linux build, apart from its CR LF line ends.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

}  // namespace

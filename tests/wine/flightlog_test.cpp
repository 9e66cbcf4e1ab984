// flightlog's Windows build under Wine: the log is a text stream, so every
// line ends with CR LF there.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support.h"

namespace {

TEST(WineFlightlog, LogHasWindowsLineEnds) {
  ASSERT_TRUE(testsupport::HaveWine());
  // A run's recorder writes its log in the run's output folder. Start, then
  // stop at tick 9, before the frame that would take the first sample.
  testsupport::TempDir dir;
  std::ofstream("rec.scn") << "panel 440 90\ngauge rec flightlog recpanel at 0 0\nduration 1\n"
                              "click 0.1 rec 55 8\nclick 0.5 rec 55 8\n";
  const std::string here = "Z:" + dir.path().string();
  const auto result =
      testsupport::Run("wine " + testsupport::WindowsDist() + "/panelhost.exe run " + here +
                       "/rec.scn --headless -q -o " + here + "/out");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::ifstream in("out/data_log.txt", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(log,
            "Recording Enabled\r\n"
            "index\tTAS\tIAS\talt\tpitch\tclimb\tgforc\tturn\tbank\troll\tprop\thp\tthrst\tAoA"
            "\tBeta\tElev\r\n"
            "End recording\r\n");
}

}  // namespace

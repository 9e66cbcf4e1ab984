// The Windows build under Wine: panelhost.exe loads the real DLLs, passes
// them through validate and draws the same pictures as the Linux build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support.h"

namespace {

// Every command runs from the Windows dist folder, so relative DLL paths such as
// tests/testgauge.dll resolve inside that folder.
std::string Wine(const std::string& args) {
  return "cd " + testsupport::WindowsDist() + " && wine panelhost.exe " + args;
}

// The seven module DLLs and the gauges each holds.
struct ModuleDll {
  const char* file;
  // Compared with the "N gauge(s)" count that validate prints in each module's module.load PASS
  // line.
  int gauges;
};
constexpr ModuleDll kModuleDlls[] = {
    {"flightlog.dll", 10},       {"ignition_selector.dll", 1}, {"starter_crank.dll", 1},
    {"fuel_ratio_lever.dll", 1}, {"vintage_altimeter.dll", 1}, {"vintage_tachometer.dll", 1},
    {"vintage_airspeed.dll", 1},
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Wine, ValidatesEveryModuleDll) {
  ASSERT_TRUE(testsupport::HaveWine());
  std::string all;
  // Each DLL's existence is asserted first, so a DLL missing from the build is reported by its
  // name instead of as a validate failure.
  for (const ModuleDll& m : kModuleDlls) {
    ASSERT_TRUE(std::filesystem::exists(testsupport::WindowsDist() + "/" + m.file)) << m.file;
    all += std::string(" ") + m.file;
  }
  // The test gauge joins the run but is only checked for an "ok (" verdict, not for a gauge count.
  all += " tests/testgauge.dll";
  const auto result = testsupport::Run(Wine("validate" + all));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_THAT(result.output, ::testing::Not(::testing::HasSubstr("FAIL")));
  // One verdict per module, each with its own gauges.
  for (const ModuleDll& m : kModuleDlls) {
    // The exact line pins the load result, both exported symbols and the gauge count together, so
    // any drift in one of them fails here.
    EXPECT_THAT(result.output, ::testing::HasSubstr(std::string(m.file) +
                                                    ": PASS module.load: loaded; ImportTable and "
                                                    "Linkage exported; " +
                                                    std::to_string(m.gauges) + " gauge(s)"));
    EXPECT_THAT(result.output, ::testing::HasSubstr(std::string(m.file) + ": ok (0 failure(s))"));
  }
  EXPECT_THAT(result.output, ::testing::HasSubstr("tests/testgauge.dll: ok ("));
}

TEST(Wine, EveryModuleDllCarriesVersionOne) {
  for (const ModuleDll& m : kModuleDlls) {
    // The list command reports each DLL's file version resource; every module must carry 1.0.0.0.
    const auto result = testsupport::Run(Wine(std::string("list ") + m.file));
    EXPECT_EQ(result.exitCode, 0) << m.file << "\n" << result.output;
    EXPECT_THAT(result.output, ::testing::HasSubstr("file version 1.0.0.0")) << m.file;
  }
}

TEST(Wine, RendersTheTestGaugeLikeLinux) {
  testsupport::TempDir dir;
  const std::string args =
      " panel700 --set 500=30 --set 501=42 --set 502=1 --set 503=2.5 --click 10,10 -o ";
  const auto onLinux = testsupport::Run(testsupport::Panelhost() + " render " +
                                        testsupport::TestModulePath("testgauge") + args +
                                        (dir.path() / "l.png").string());
  ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
  // The Z: prefix is Wine's drive for the Unix root, so the Windows build writes its PNG into the
  // same temporary folder as the Linux one.
  const auto windows = testsupport::Run(
      Wine("render tests/testgauge.dll" + args + "Z:" + (dir.path() / "w.png").string()));
  ASSERT_EQ(windows.exitCode, 0) << windows.output;
  const std::string a = Slurp((dir.path() / "l.png").string());
  // Without this guard, two unwritten PNGs would both read as empty strings and compare equal.
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == Slurp((dir.path() / "w.png").string())) << "the PNGs differ";
}

TEST(Wine, BadInputFailsWithTheFileNamed) {
  const auto result = testsupport::Run(Wine("render tests/no_such.dll panel700 -o Z:/tmp/x.png"));
  // Only a nonzero exit and the file's name in the output are required; the message's wording is
  // left free.
  EXPECT_NE(result.exitCode, 0);
  EXPECT_THAT(result.output, ::testing::HasSubstr("no_such.dll"));
}

}  // namespace

// make dist is reproducible: a second build of the same sources, in another
// folder, later, with other file times and another time zone, gives the same
// bytes in every archive.
//
// The second build compiles and links the seven modules and the sound library
// (Windows and Linux) afresh and packs all three archives, but takes the two
// panelhost executables from the first build: they are built with the same
// release flags, so the paths, time stamps and packing that could differ are
// all exercised by the rest, at a quarter of the time. PANEL_DIST_REPRO=full
// rebuilds panelhost too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/dist/package.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(Reproducible, ASecondBuildInAnotherFolderLaterGivesTheSameArchives) {
  REQUIRE_PACKAGE();
  const fs::path source = PANEL_SOURCE_DIR;
  const auto epoch = testsupport::Run("git -C " + Quote(source) + " log -1 --format=%ct");
  if (epoch.exitCode != 0) GTEST_SKIP() << "not a git checkout: " << epoch.output;
  const char* mode = std::getenv("PANEL_DIST_REPRO");
  const bool full = mode != nullptr && std::string(mode) == "full";

  testsupport::TempDir dir;
  // A different depth and name than the first checkout.
  const fs::path copy = dir.path() / "second" / "checkout-of-the-release";
  fs::create_directories(copy / "build" / "art");
  // The working tree as it is (what make dist built), without build outputs,
  // and the drawn bitmaps; every file time set to another day.
  const auto copied = testsupport::Run(
      "cd " + Quote(source) +
      " && git ls-files -z -co --exclude-standard | tar --null -T - -cf - | tar -xf - -C " +
      Quote(copy) + " && cp -r build/art/bitmaps " + Quote(copy / "build" / "art") + " && find " +
      Quote(copy) + " -exec touch -h -d '2001-02-03 04:05:06' {} +");
  ASSERT_EQ(copied.exitCode, 0) << copied.output;

  const std::string modules =
      "flightlog ignition_selector starter_crank fuel_ratio_lever vintage_altimeter "
      "vintage_tachometer vintage_airspeed GaugeSound click_sound";
  std::string build = "cd " + Quote(copy) +
                      " && cmake --preset dist >/dev/null && cmake --preset dist-linux >/dev/null";
  if (full) {
    build += " && cmake --build build/dist -j2 --target " + modules + " panelhost" +
             " && cmake --build build/dist-linux -j2 --target GaugeSound panelhost";
  } else {
    build += " && cmake --build build/dist -j2 --target " + modules +
             " && cmake --build build/dist-linux -j2 --target GaugeSound" + " && cp " +
             Quote(source / "build/dist/bin/panelhost.exe") + " build/dist/bin/" + " && cp " +
             Quote(source / "build/dist-linux/bin/panelhost") + " build/dist-linux/bin/";
  }
  build += " && TZ=Pacific/Auckland SOURCE_DATE_EPOCH=" +
           epoch.output.substr(0, epoch.output.find('\n')) + " python3 scripts/dist.py";
  const auto second = testsupport::Run(build);
  ASSERT_EQ(second.exitCode, 0) << second.output;

  const fs::path first = package::ReleaseDir();
  const fs::path again = copy / "dist" / "release";
  for (const auto& name : {package::ModulesZip().filename(), package::HostZip().filename(),
                           package::HostTarGz().filename(), fs::path("SHA256SUMS")}) {
    const std::string a = package::Slurp(first / name);
    ASSERT_FALSE(a.empty()) << (first / name);
    EXPECT_TRUE(a == package::Slurp(again / name)) << name << " differs between the two builds";
  }
  // The DLLs themselves, before packing, too.
  for (const auto& m : package::Modules()) {
    const fs::path dll = fs::path("build/dist/bin") / (m + ".dll");
    EXPECT_TRUE(package::Slurp(source / dll) == package::Slurp(copy / dll)) << dll;
  }
}

}  // namespace

// What the suite does on a machine that cannot run part of it: where Wine
// cannot start a 32-bit program, the probe says why and every Wine test is
// reported skipped with that reason, not failed and not hung.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

void WriteScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WineProbe, AWineThatCannotStartSkipsEveryWineTestWithTheReason) {
  testsupport::TempDir dir;
  // A Wine whose prefix cannot be made, found first on PATH.
  fs::create_directory("bin");
  WriteScript(dir.path() / "bin/wine", "exit 1");
  WriteScript(dir.path() / "bin/wineboot", "echo 'wine: failed' >&2; exit 3");
  const fs::path status = dir.path() / "wine-status";
  const auto probe = testsupport::Run("PATH=" + (dir.path() / "bin").string() + ":$PATH " +
                                      PANEL_SOURCE_DIR + "/tests/wine/probe.sh " + status.string());
  EXPECT_EQ(probe.exitCode, 77) << probe.output;  // ctest's "skipped"
  const std::string reason =
      "Wine could not start a 32-bit program (wineboot -i exited with status 3)";
  EXPECT_EQ(Slurp(status), "skip: " + reason + "\n");

  const auto wine =
      testsupport::Run("PANEL_WINE_STATUS=" + status.string() + " " + testsupport::Emulator() +
                       PANEL_BUILD_DIR + "/tests/wine_tests --gtest_brief=0");
  EXPECT_EQ(wine.exitCode, 0) << wine.output;
  EXPECT_THAT(wine.output, HasSubstr("[  SKIPPED ]"));
  EXPECT_THAT(wine.output, HasSubstr(reason));
  EXPECT_THAT(wine.output, Not(HasSubstr("[       OK ]")));
  EXPECT_THAT(wine.output, Not(HasSubstr("[  FAILED  ]")));
}

TEST(WineProbe, WithoutWineSaysSo) {
  testsupport::TempDir dir;
  const fs::path status = dir.path() / "wine-status";
  // PATH without Wine's folder: only the tools the probe itself uses.
  fs::create_directory("bin");
  for (const char* tool : {"bash", "rm", "dirname", "cat", "sed", "grep"}) {
    if (const auto found = testsupport::Run(std::string("command -v ") + tool);
        found.exitCode == 0) {
      fs::create_symlink(found.output.substr(0, found.output.find('\n')),
                         dir.path() / "bin" / tool);
    }
  }
  const auto probe = testsupport::Run("PATH=" + (dir.path() / "bin").string() + " bash " +
                                      PANEL_SOURCE_DIR + "/tests/wine/probe.sh " + status.string());
  EXPECT_EQ(probe.exitCode, 77) << probe.output;
  EXPECT_THAT(Slurp(status), HasSubstr("skip: Wine is not installed"));
}

}  // namespace

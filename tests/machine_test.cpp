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

void WriteScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

// A child's output as a failure message: ctest reads a "[  SKIPPED ]" line in a
// test's output as a skip, which would hide the failure.
std::string Shown(std::string text) {
  for (auto at = text.find("[  SKIPPED ]"); at != std::string::npos;
       at = text.find("[  SKIPPED ]", at)) {
    text.replace(at, 12, "[ (skipped) ]");
  }
  return text;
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
  EXPECT_EQ(probe.exitCode, 77) << Shown(probe.output);  // ctest's "skipped"
  // Where 32-bit programs run emulated the probe stops before Wine, saying so.
  const auto emulated = testsupport::Run(std::string(PANEL_SOURCE_DIR) + "/scripts/emulation.sh");
  const std::string reason =
      !emulated.output.empty()
          ? emulated.output.substr(0, emulated.output.find('\n')) +
                ", and Wine does not run under user-mode emulation"
          : "Wine could not start a 32-bit program (wineboot -i exited with status 3)";
  EXPECT_EQ(Slurp(status), "skip: " + reason + "\n");

  const auto wine =
      testsupport::Run("PANEL_WINE_STATUS=" + status.string() + " " + testsupport::Emulator() +
                       PANEL_BUILD_DIR + "/tests/wine_tests --gtest_brief=0");
  EXPECT_EQ(wine.exitCode, 0) << Shown(wine.output);
  EXPECT_TRUE(wine.output.find("[  SKIPPED ]") != std::string::npos) << Shown(wine.output);
  EXPECT_TRUE(wine.output.find(reason) != std::string::npos) << Shown(wine.output);
  EXPECT_TRUE(wine.output.find("[       OK ]") == std::string::npos) << Shown(wine.output);
  EXPECT_TRUE(wine.output.find("[  FAILED  ]") == std::string::npos) << Shown(wine.output);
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
  EXPECT_EQ(probe.exitCode, 77) << Shown(probe.output);
  EXPECT_THAT(Slurp(status), HasSubstr("skip: Wine is not installed"));
}

}  // namespace

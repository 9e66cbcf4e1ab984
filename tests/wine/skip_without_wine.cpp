// Every Wine test is skipped, with the reason, when the probe that ran before
// them (probe.sh) found that Wine cannot run 32-bit programs on this machine.
// Run by hand without a probe, the tests run as they are. PANEL_WINE_STATUS
// in the environment names another status file (the probe's own test uses it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class SkipWithoutWine : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* file = std::getenv("PANEL_WINE_STATUS");
    std::ifstream in(file != nullptr ? file : PANEL_WINE_STATUS);
    std::string status;
    if (std::getline(in, status) && status.rfind("skip: ", 0) == 0) {
      // A skip in the global environment leaves every test unrun but counted
      // as passed; the marker line is what ctest reads as "skipped".
      std::printf("[  SKIPPED ] %s\n", status.c_str() + 6);
      std::fflush(stdout);
      GTEST_SKIP() << status.substr(6);
    }
  }
};

// NOLINTNEXTLINE(cert-err58-cpp): registered once before main, as gtest allows.
[[maybe_unused]] ::testing::Environment* const kSkip =
    ::testing::AddGlobalTestEnvironment(new SkipWithoutWine);

}  // namespace

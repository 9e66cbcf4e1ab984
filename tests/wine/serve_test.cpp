// panelhost.exe serve under Wine without a browser (tests/live/ runs the page
// against it): what keeps it from starting is the error the Linux build
// gives (the same cases), the FlightGear protocol file is written, and Ctrl-C stops it with
// the recorder's log closed and the summary printed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/cli/serve_start_cases.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// "Z:\..." for an absolute path: panelhost.exe reads an argument starting
// with "/" as an option.
std::string Z(const std::string& path) { return "Z:" + path; }

std::string Exe() { return testsupport::WindowsDist() + "/panelhost.exe"; }

const std::string kCrashScenario = Z(std::string(PANEL_SOURCE_DIR) + "/tests/live/crash.scn");
const std::string kTestModules = Z(testsupport::WindowsDist() + "/tests");
const std::string kMap = Z(std::string(PANEL_SOURCE_DIR) + "/flightgear/c172p.map");

// A socket listening on a port of 127.0.0.1; the port.
int Listen(int& s) {
  s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(listen(s, 1), 0);
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
  return ntohs(a.sin_port);
}

int FreePort() {
  int s = -1;
  const int port = Listen(s);
  close(s);
  return port;
}

TEST(WineServe, WhatKeepsItFromStartingIsTheLinuxError) {
  ASSERT_TRUE(testsupport::HaveWine());
  testsupport::TempDir dir;
  fs::create_directory("full");
  std::ofstream("full/keep.txt") << "mine\n";
  int busy = -1;
  const auto cases =
      testsupport::ServeStartCases(kCrashScenario, kMap, Listen(busy), FreePort(), FreePort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto result = testsupport::Run("wine " + Exe() + " serve " + c.args + " --modules " +
                                         kTestModules + " </dev/null");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
  close(busy);
  EXPECT_TRUE(fs::exists("full/keep.txt")) << "the folder that was refused is as it was";

  // A FlightGear data folder: the protocol file lands in its Protocol/.
  fs::create_directories("fgdata/Protocol");
  const auto wrote = testsupport::Run("wine " + Exe() + " serve --fg-map " + kMap +
                                      " --fg-protocol fgdata </dev/null");
  EXPECT_EQ(wrote.exitCode, 0) << wrote.output;
  EXPECT_FALSE(fs::is_empty("fgdata/Protocol")) << wrote.output;
}

// Ctrl-C (SIGINT, which Wine turns into the console's Ctrl-C event) stops the
// server: the gauge process closes the recorder's log, the summary is
// printed and the exit status is 0. On the way: --force replaces an earlier
// run's log, and the panel is drawn whole every frame (--redraw whole).
TEST(WineServe, CtrlCClosesTheRecordersLogAndPrintsASummary) {
  ASSERT_TRUE(testsupport::HaveWine());
  testsupport::TempDir dir;
  fs::create_directory("out");
  std::ofstream("out/data_log.txt") << "an earlier run's log\n";
  const std::string scenario = Z(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn");
  const std::string port = std::to_string(FreePort());
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string command = "exec wine " + Exe() + " serve " + scenario +
                                " -o out --force --redraw whole --host 127.0.0.1 --port " + port +
                                " >serve.txt 2>&1 </dev/null";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto output = [] {
    std::ifstream in("serve.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The default flight starts the recorder at 2 s; a few rows follow.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream log("out/data_log.txt");
    const std::string text(std::istreambuf_iterator<char>(log), {});
    if (std::count(text.begin(), text.end(), '\n') > 6) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  EXPECT_NE(output().find("panelhost serve: stopped at"), std::string::npos) << output();
  EXPECT_NE(output().find("log rows"), std::string::npos) << output();
  // Closed by the recorder: its last line is whole.
  std::ifstream log("out/data_log.txt");
  const std::string text(std::istreambuf_iterator<char>(log), {});
  ASSERT_GT(text.size(), 100u) << output();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("an earlier run's log"), std::string::npos);
  EXPECT_TRUE(fs::exists("out/data_log.csv")) << "the CSV is written once the server stops";
}

}  // namespace

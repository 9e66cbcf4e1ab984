// panelhost serve without a browser (tests/live/ has the browser's side):
// what keeps it from starting, a crashing gauge reported over HTTP while the
// server goes on, and Ctrl-C/SIGTERM stopping it with the recorder's log
// closed and a summary printed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/cli/serve_start_cases.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// A port nothing listens on now (the kernel's pick, released at once).
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
  close(s);
  return ntohs(a.sin_port);
}

// One HTTP/1.0 request; the status line and body ("" when nothing answers).
std::string Request(int port, const std::string& method, const std::string& path) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request =
        method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(s);
  return answer;
}

// panelhost serve in the background, its output in a file.
class Server {
 public:
  Server(const std::string& args, const fs::path& output) : output_(output) {
    port_ = FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      const std::string command = testsupport::Panelhost() + " serve " + args + " --port " +
                                  std::to_string(port_) + " >" + output.string() + " 2>&1";
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string Output() const {
    std::ifstream in(output_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Waits until `test` holds (polling every 50 ms); false after `seconds`.
  template <typename Test>
  static bool Until(Test test, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!test()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Sends `sig` and returns the exit status (-1 when it did not exit normally).
  int Stop(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path output_;
  int port_ = 0;
  pid_t pid_ = 0;
};

// Seconds to wait for the server; under qemu-i386 (make test-emulated) its
// gauges run some 15 times slower.
double Patience(double seconds) {
  return testsupport::EmulatorPath().empty() ? seconds : seconds * 15;
}

const std::string kCrashScenario = std::string(PANEL_SOURCE_DIR) + "/tests/live/crash.scn";
const std::string kTestModules = std::string(PANEL_DIST_DIR) + "/tests";

TEST(ServeCommand, WhatKeepsItFromStartingIsAnErrorNamingIt) {
  testsupport::TempDir dir;
  fs::create_directory("full");
  std::ofstream("full/keep.txt") << "mine\n";
  // A port something already listens on.
  const int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&a), &n), 0);
  // The mapping named, since the sanitizer build's panelhost lies where the
  // source tree's default is not found.
  const auto cases = testsupport::ServeStartCases(
      kCrashScenario, std::string(PANEL_SOURCE_DIR) + "/flightgear/c172p.map", ntohs(a.sin_port),
      FreePort(), FreePort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto result = testsupport::Run(testsupport::Panelhost() + " serve " + c.args +
                                         " --modules " + kTestModules + " </dev/null");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
  close(busy);
  // The folder that was refused is as it was.
  EXPECT_TRUE(fs::exists("full/keep.txt"));
}

TEST(ServeCommand, CrashingGaugeIsReportedAndTheServerGoesOn) {
  testsupport::TempDir dir;
  Server server(kCrashScenario + " --modules " + kTestModules, dir.path() / "serve.log");
  ASSERT_TRUE(Server::Until(
      [&] {
        return Request(server.port(), "GET", "/api/hover?x=20&y=20").find("\"crasher\"") !=
               std::string::npos;
      },
      Patience(30)))
      << server.Output();
  // The left click area of the crashing variant writes through a null pointer.
  const std::string crash = Request(server.port(), "POST", "/api/click?gauge=crasher&x=10&y=10");
  EXPECT_NE(crash.find("503"), std::string::npos) << crash;
  EXPECT_NE(crash.find("gauge \\\"crasher\\\", call mouse handler at (10,10), event 0x20000000: "),
            std::string::npos)
      << crash;
#if !defined(PANEL_SANITIZED)
  // (AddressSanitizer catches the fault itself and exits with a status.)
  EXPECT_NE(crash.find("signal 11 (SIGSEGV"), std::string::npos) << crash;
#endif
  // The server answers on, and a restart brings the gauges back.
  EXPECT_NE(Request(server.port(), "GET", "/").find("200 OK"), std::string::npos);
  EXPECT_NE(Request(server.port(), "POST", "/api/restart").find("200 OK"), std::string::npos);
  EXPECT_TRUE(Server::Until(
      [&] {
        return Request(server.port(), "POST", "/api/click?gauge=crasher&x=70&y=10")
                   .find("\"hit\":true") != std::string::npos;
      },
      Patience(30)));
  EXPECT_EQ(server.Stop(SIGINT), 0);
  const std::string output = server.Output();
  EXPECT_NE(output.find("panelhost serve: fault: gauge \"crasher\""), std::string::npos) << output;
  EXPECT_NE(output.find("1 fault(s)"), std::string::npos) << output;
}

TEST(ServeCommand, SigtermClosesTheRecordersLogAndPrintsASummary) {
  testsupport::TempDir dir;
  // The default flight starts its recorder at 2 s.
  Server server(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn -o live --modules " +
                    PANEL_DIST_DIR,
                dir.path() / "serve.log");
  const fs::path log = dir.path() / "live" / "data_log.txt";
  ASSERT_TRUE(Server::Until(
      [&] {
        std::error_code ec;
        return fs::file_size(log, ec) > 400 && !ec;
      },
      Patience(60)))
      << server.Output();
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  std::ifstream in(log);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last row is whole";
  const std::string output = server.Output();
  EXPECT_NE(output.find("stopped at"), std::string::npos) << output;
  EXPECT_NE(output.find(" log rows, 0 fault(s)"), std::string::npos) << output;
  // The folder given stays, with the log in it.
  EXPECT_TRUE(fs::exists(log));
}

}  // namespace

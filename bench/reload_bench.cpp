// serve --watch: how long a rebuilt module takes from its file written to
// its new picture on a page's stream. The bench serves a panel of one gauge
// (the needle gauge `panelhost new` writes, built twice here with different
// bitmaps) paused, and every 600 ms puts the other build in place the way a
// linker does (a new file renamed over the old); the latency runs from that
// rename to the first picture of the whole panel on the stream, which only a
// fresh gauge process sends: the change noticed and left to settle, the
// module checked by panelhost started again, the gauge process restarted at
// the moment it was at, and its first picture encoded and streamed.
//
//   reload_bench [--reloads N] [--summary FILE.md]
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live_stream.h"
#include "process_stats.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  int reloads = 20;
  std::string summary;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reloads") == 0 && i + 1 < argc) {
      reloads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--summary") == 0 && i + 1 < argc) {
      summary = argv[++i];
    }
  }
  const std::string panelhost = std::string(PANEL_DIST_DIR) + "/panelhost";
  const fs::path builds[2] = {fs::path(RELOAD_BUILD_DIR) / "a" / "reload_dial.so",
                              fs::path(RELOAD_BUILD_DIR) / "b" / "reload_dial.so"};
  const fs::path folder = fs::temp_directory_path() / ("reload_bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path module = folder / "reload_dial.so";
  fs::copy_file(builds[0], module, fs::copy_options::overwrite_existing);
  const fs::path scenario = folder / "reload.scn";
  std::ofstream(scenario) << "panel 320 330\ngauge dial reload_dial reload_dial at 0 0\n"
                             "duration 60\nset 418 7200\n";
  const int port = bench::FreePort(SOCK_STREAM);
  const pid_t server = fork();
  if (server == 0) {
    const std::string portText = std::to_string(port);
    execl(panelhost.c_str(), panelhost.c_str(), "serve", scenario.c_str(), "--modules",
          folder.c_str(), "--watch", "--paused", "--port", portText.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::atomic<bool> done{false};
  std::atomic<int> wholePanels{0};
  std::mutex lock;
  Clock::time_point writtenAt{};
  bool waiting = false;
  std::vector<double> latencies;
  std::thread reader([&] {
    bench::FollowStream(port, done, 400, [&](const std::string& message) {
      if (message.rfind("event: frame", 0) != 0 || message.find("{\"i\":-1,") == std::string::npos)
        return;
      ++wholePanels;
      const std::lock_guard<std::mutex> hold(lock);
      if (waiting) {
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - writtenAt).count());
        waiting = false;
      }
    });
  });
  const auto begun = Clock::now();
  while (wholePanels < 1 && Clock::now() - begun < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double server0 = bench::CpuSeconds(server);
  for (int i = 0; i < reloads && wholePanels >= 1; ++i) {
    const fs::path temp = folder / "reload_dial.so.new";
    fs::copy_file(builds[(i + 1) % 2], temp, fs::copy_options::overwrite_existing);
    {
      const std::lock_guard<std::mutex> hold(lock);
      waiting = true;
      writtenAt = Clock::now();
      fs::rename(temp, module);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  const double serverCpu = bench::CpuSeconds(server) - server0;
  done = true;
  kill(server, SIGINT);
  int status = 0;
  waitpid(server, &status, 0);
  reader.join();
  fs::remove_all(folder);
  if (wholePanels < 1) {
    std::fprintf(stderr, "reload_bench: panelhost serve --watch sent no picture\n");
    return 1;
  }
  const double p50 = bench::Percentile(latencies, 0.5), p95 = bench::Percentile(latencies, 0.95);
  const double worst =
      latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  char text[900];
  std::snprintf(text, sizeof text,
                "| serve --watch, %d rebuilds of one module | value |\n|---|---:|\n"
                "| reloads seen on the stream | %zu |\n"
                "| module file written to its new picture on the stream, p50 (ms) | %.1f |\n"
                "| module file written to its new picture on the stream, p95 (ms) | %.1f |\n"
                "| the same, worst (ms) | %.1f |\n"
                "| server process CPU per reload, its children not counted (ms) | %.1f |\n",
                reloads, latencies.size(), p50, p95, worst,
                latencies.empty() ? 0.0 : serverCpu * 1000 / static_cast<double>(latencies.size()));
  std::printf("%s", text);
  if (!summary.empty()) std::ofstream(summary) << text;
  // Target: under 1 s from the file written to the picture, every reload seen.
  return p95 < 1000 && latencies.size() == static_cast<std::size_t>(reloads) ? 0 : 2;
}

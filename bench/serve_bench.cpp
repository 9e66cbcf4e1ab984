// The live panel's speed: `panelhost serve` playing the default flight (all
// sixteen gauges) from the climb at 150 s on, where every needle and readout
// moves, read by one client that takes every message. Measured over a window: the ticks played per
// second, the frames the client received per second, and the CPU time the server process and its
// gauge process used in the window (from /proc, as getrusage would count it
// once they end). Writes a Markdown summary when asked.
//
// With --pages N (2 to 32, the server's limit), N pages stream at once: one
// of them reads slowly (half a second per message), the others take every
// message; each page's frames a second are counted, the server's CPU and
// resident memory stated, and a page more than the limit must be refused.
//
//   serve_bench [--seconds S] [--pages N] [--summary FILE.md]
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_stream.h"
#include "process_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::ChildOf;
using bench::CpuSeconds;
using bench::FreePort;

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  int pages = 1;
  std::string summary;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
      pages = std::clamp(std::atoi(argv[++i]), 1, 32);
    else if (std::strcmp(argv[i], "--summary") == 0 && i + 1 < argc)
      summary = argv[++i];
  }
  const std::string panelhost = std::string(PANEL_DIST_DIR) + "/panelhost";
  const std::string scenario = std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn";
  const int port = FreePort(SOCK_STREAM);
  const pid_t server = fork();
  if (server == 0) {
    const std::string portText = std::to_string(port);
    execl(panelhost.c_str(), panelhost.c_str(), "serve", scenario.c_str(), "--port",
          portText.c_str(), "--modules", PANEL_DIST_DIR, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::atomic<int> frames{0}, lastTick{-1};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    bench::FollowStream(port, done, 100, [&](const std::string& message) {
      if (message.rfind("event: frame", 0) == 0) ++frames;
      if (message.rfind("event: state", 0) == 0) {
        const auto at = message.find("\"tick\":");
        if (at != std::string::npos) lastTick = std::atoi(message.c_str() + at + 7);
      }
    });
  });
  // The other pages: the last of them reads slowly.
  std::vector<std::atomic<int>> pageFrames(static_cast<std::size_t>(pages));
  std::vector<std::thread> others;
  for (int p = 1; p < pages; ++p) {
    others.emplace_back([&, p] {
      bench::FollowStream(port, done, 100, [&, p](const std::string& message) {
        if (message.rfind("event: frame", 0) == 0) ++pageFrames[static_cast<std::size_t>(p)];
        if (p == pages - 1) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      });
    });
  }
  // The window starts once frames flow (the gauges described and installed).
  const auto begun = Clock::now();
  while (frames < 5 && Clock::now() - begun < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // On to the climb (replayed headless), where every gauge changes each tick.
  {
    httplib::Client control("127.0.0.1", port);
    control.Post("/api/seek?tick=2700");
    const auto seek = Clock::now();
    while (lastTick < 2700 && Clock::now() - seek < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // A page more than the server takes is refused.
  std::string refusal;
  if (pages > 1) {
    httplib::Client extra("127.0.0.1", port);
    extra.set_read_timeout(3, 0);
    const auto answer = extra.Get("/events");
    refusal = answer ? std::to_string(answer->status) + " " + answer->body : "no answer";
    while (!refusal.empty() && std::isspace(static_cast<unsigned char>(refusal.back())))
      refusal.pop_back();
  }
  const pid_t gauges = ChildOf(server);
  std::vector<int> pages0;
  pages0.reserve(pageFrames.size());
  for (const auto& f : pageFrames) pages0.push_back(f);
  const int frames0 = frames, tick0 = lastTick;
  const double server0 = CpuSeconds(server), gauges0 = CpuSeconds(gauges);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const int frames1 = frames, tick1 = lastTick;
  const double server1 = CpuSeconds(server), gauges1 = CpuSeconds(gauges);
  const long serverKiB = bench::ResidentKiB(server);
  // Each page's frames a second: the first page's, then the others'.
  std::vector<double> rates = {(frames1 - frames0) / seconds};
  rates.reserve(pageFrames.size());
  for (std::size_t p = 1; p < pageFrames.size(); ++p)
    rates.push_back((pageFrames[p] - pages0[p]) / seconds);
  done = true;
  kill(server, SIGINT);
  int status = 0;
  waitpid(server, &status, 0);
  reader.join();
  for (std::thread& t : others) t.join();
  if (frames0 < 5 || gauges <= 0) {
    std::fprintf(stderr, "serve_bench: panelhost serve sent no frames\n");
    return 1;
  }
  const double ticksPerSecond = (tick1 - tick0) / wall;
  const double framesPerSecond = (frames1 - frames0) / wall;
  const double serverCore = (server1 - server0) / wall * 100;
  const double gaugesCore = (gauges1 - gauges0) / wall * 100;
  char text[1024];
  std::snprintf(
      text, sizeof text,
      "| live panel, default flight (16 gauges), %.0f s from 150 s | value |\n|---|---:|\n"
      "| ticks played per second | %.1f |\n| frames received per second | %.1f |\n"
      "| server process CPU (%% of one core) | %.1f |\n"
      "| gauge process CPU (%% of one core) | %.1f |\n",
      wall, ticksPerSecond, framesPerSecond, serverCore, gaugesCore);
  if (pages == 1) {
    std::printf("%s", text);
    if (!summary.empty()) std::ofstream(summary) << text;
    // Targets: 18 frames a second sustained, the server under half a core.
    return ticksPerSecond >= 17.5 && framesPerSecond >= 17.5 && serverCore < 50 ? 0 : 2;
  }
  const double slow = rates.back();
  rates.pop_back();
  std::sort(rates.begin(), rates.end());
  const bool refused = refusal.rfind("503 ", 0) == 0;
  char load[1400];
  std::snprintf(
      load, sizeof load,
      "| live panel, default flight, %d pages streaming at once, %.0f s from 150 s | value |\n"
      "|---|---:|\n| ticks played per second | %.1f |\n"
      "| frames a second of the %d pages that take every message: least | %.1f |\n"
      "| the same: median | %.1f |\n"
      "| frames a second of the page reading half a second per message | %.1f |\n"
      "| page %d refused | %s |\n"
      "| server process CPU (%% of one core) | %.1f |\n"
      "| server resident memory (MiB) | %.1f |\n"
      "| gauge process CPU (%% of one core) | %.1f |\n",
      pages, wall, ticksPerSecond, pages - 1, rates.front(), rates[rates.size() / 2], slow,
      pages + 1,
      refused ? refusal.substr(0, 160).c_str() : ("no: " + refusal.substr(0, 80)).c_str(),
      serverCore, static_cast<double>(serverKiB) / 1024, gaugesCore);
  std::printf("%s", load);
  if (!summary.empty()) std::ofstream(summary) << load;
  // Targets: every page that keeps up gets 18 frames a second, and one page
  // more than the limit is refused.
  return rates.front() >= 17.5 && refused ? 0 : 2;
}

// The live panel's speed: `panelhost serve` playing the default flight (all
// sixteen gauges) from the climb at 150 s on, where every needle and readout
// moves, read by one client that takes every message. Measured over a window: the ticks played per
// second, the frames the client received per second, and the CPU time the server process and its
// gauge process used in the window (from /proc, as getrusage would count it
// once they end). Then click-to-picture: 50 clicks on the magneto switch
// (left and right in turn, each moving it), each timed from the request sent
// to the first frame that holds the switch's new picture, at random moments
// of the tick. All of it twice in one run: drawn where the gauges changed
// (serve's way) and drawn whole (serve --redraw whole), side by side.
// Writes a Markdown summary when asked.
//
// With --pages N (2 to 32, the server's limit), N pages stream at once: one
// of them reads slowly (half a second per message), the others take every
// message; each page's frames a second are counted, the server's CPU and
// resident memory stated, and a page more than the limit must be refused.
//
//   serve_bench [--seconds S] [--clicks N] [--pages N] [--summary FILE.md]
#include <dirent.h>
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

// The magneto switch's place in the default flight's gauge list, and a frame
// that holds its picture: its own rectangle or the whole panel.
constexpr const char* kMagneto = "magneto";
bool HoldsMagneto(const std::string& message) {
  return message.rfind("event: frame", 0) == 0 &&
         (message.find("{\"i\":13,") != std::string::npos ||
          message.find("{\"i\":-1,") != std::string::npos);
}

struct Config {
  double seconds = 20;
  int clicks = 50;
  int pages = 1;
  bool whole = false;  // serve --redraw whole
};

struct Result {
  bool ok = false;
  double ticksPerSecond = 0, framesPerSecond = 0, serverCore = 0, gaugesCore = 0;
  long serverKiB = 0;
  std::vector<double> rates;  // frames a second of the pages that take every message
  double slow = 0;            // of the page reading slowly
  std::string refusal;        // the answer to one page more than the limit
  std::vector<double> clickMs;
};

// Waits up to `limit` for `done()`.
template <class Done>
bool WaitFor(Done done, std::chrono::seconds limit) {
  const auto begun = Clock::now();
  while (!done()) {
    if (Clock::now() - begun > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Clicks the magneto switch `count` times, left and right in turn, each at a
// random moment of the tick; the milliseconds from each request to the first
// frame with the switch's picture.
std::vector<double> TimeClicks(int port, int count, std::atomic<std::int64_t>& arrived,
                               std::atomic<bool>& waiting) {
  std::vector<double> ms;
  unsigned seed = 12345;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + (seed >> 16) % 100));
    const std::string path =
        std::string("/api/click?gauge=") + kMagneto + (i % 2 == 0 ? "&x=79&y=150" : "&x=225&y=150");
    arrived = 0;
    waiting = true;
    const auto sent = Clock::now();
    const auto answer = bench::Request(port, "POST", path);
    if (!answer || answer->status != 200) break;
    if (!WaitFor([&] { return arrived.load() != 0; }, std::chrono::seconds(3))) break;
    const auto at = Clock::time_point(Clock::duration(arrived.load()));
    ms.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
  }
  waiting = false;
  return ms;
}

Result Measure(const Config& config) {
  const std::string panelhost = std::string(PANEL_DIST_DIR) + "/panelhost";
  const std::string scenario = std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn";
  const int port = FreePort(SOCK_STREAM);
  const pid_t server = fork();
  if (server == 0) {
    const std::string portText = std::to_string(port);
    execl(panelhost.c_str(), panelhost.c_str(), "serve", scenario.c_str(), "--port",
          portText.c_str(), "--modules", PANEL_DIST_DIR, "--redraw",
          config.whole ? "whole" : "changed", static_cast<char*>(nullptr));
    _exit(127);
  }
  Result result;
  std::atomic<int> frames{0}, lastTick{-1};
  std::atomic<bool> done{false}, waiting{false};
  std::atomic<std::int64_t> arrived{0};
  std::thread reader([&] {
    bench::FollowStream(port, done, 100, [&](const std::string& message) {
      if (message.rfind("event: frame", 0) == 0) ++frames;
      if (waiting && arrived == 0 && HoldsMagneto(message))
        arrived = Clock::now().time_since_epoch().count();
      if (message.rfind("event: state", 0) == 0) {
        const auto at = message.find("\"tick\":");
        if (at != std::string::npos) lastTick = std::atoi(message.c_str() + at + 7);
      }
    });
  });
  // The other pages: the last of them reads slowly.
  const int pages = config.pages;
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
  WaitFor([&] { return frames >= 5; }, std::chrono::seconds(60));
  // On to the climb (replayed headless), where every gauge changes each tick.
  {
    bench::Request(port, "POST", "/api/seek?tick=2700");
    WaitFor([&] { return lastTick >= 2700; }, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // A page more than the server takes is refused.
  if (pages > 1) {
    const auto answer = bench::Request(port, "GET", "/events");
    result.refusal = answer ? std::to_string(answer->status) + " " + answer->body : "no answer";
    while (!result.refusal.empty() &&
           std::isspace(static_cast<unsigned char>(result.refusal.back())))
      result.refusal.pop_back();
  }
  const pid_t gauges = ChildOf(server);
  std::vector<int> pages0;
  pages0.reserve(pageFrames.size());
  for (const auto& f : pageFrames) pages0.push_back(f);
  const int frames0 = frames, tick0 = lastTick;
  const double server0 = CpuSeconds(server), gauges0 = CpuSeconds(gauges);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(config.seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const int frames1 = frames, tick1 = lastTick;
  const double server1 = CpuSeconds(server), gauges1 = CpuSeconds(gauges);
  result.serverKiB = bench::ResidentKiB(server);
  // Each page's frames a second: the first page's, then the others'.
  result.rates = {(frames1 - frames0) / wall};
  for (std::size_t p = 1; p < pageFrames.size(); ++p)
    result.rates.push_back((pageFrames[p] - pages0[p]) / wall);
  if (pages > 1) {
    result.slow = result.rates.back();
    result.rates.pop_back();
  }
  std::sort(result.rates.begin(), result.rates.end());
  if (pages == 1) result.clickMs = TimeClicks(port, config.clicks, arrived, waiting);
  done = true;
  kill(server, SIGINT);
  int status = 0;
  waitpid(server, &status, 0);
  reader.join();
  for (std::thread& t : others) t.join();
  if (frames0 < 5 || gauges <= 0) {
    std::fprintf(stderr, "serve_bench: panelhost serve sent no frames\n");
    return result;
  }
  result.ok = true;
  result.ticksPerSecond = (tick1 - tick0) / wall;
  result.framesPerSecond = (frames1 - frames0) / wall;
  result.serverCore = (server1 - server0) / wall * 100;
  result.gaugesCore = (gauges1 - gauges0) / wall * 100;
  return result;
}

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// One page, both ways side by side; exits 2 when a target is missed.
int OnePage(Config config, const std::string& summary) {
  const Result changed = Measure(config);
  config.whole = true;
  const Result whole = Measure(config);
  if (!changed.ok || !whole.ok) return 1;
  auto ratio = [](double a, double b) { return b > 0 ? Fixed(a / b, 2) : std::string("-"); };
  auto p = [](const Result& r, double q) { return bench::Percentile(r.clickMs, q); };
  std::ostringstream out;
  out << "| live panel, default flight (16 gauges), " << Fixed(config.seconds, 0)
      << " s from 150 s | drawn where changed | drawn whole | changed / whole |\n"
      << "|---|---:|---:|---:|\n"
      << "| ticks played per second | " << Fixed(changed.ticksPerSecond, 1) << " | "
      << Fixed(whole.ticksPerSecond, 1) << " | |\n"
      << "| frames received per second | " << Fixed(changed.framesPerSecond, 1) << " | "
      << Fixed(whole.framesPerSecond, 1) << " | |\n"
      << "| gauge process CPU (% of one core) | " << Fixed(changed.gaugesCore, 1) << " | "
      << Fixed(whole.gaugesCore, 1) << " | " << ratio(changed.gaugesCore, whole.gaugesCore)
      << " |\n"
      << "| server process CPU (% of one core) | " << Fixed(changed.serverCore, 1) << " | "
      << Fixed(whole.serverCore, 1) << " | " << ratio(changed.serverCore, whole.serverCore)
      << " |\n"
      << "| click to picture, median (ms; " << changed.clickMs.size() << " and "
      << whole.clickMs.size() << " clicks) | " << Fixed(p(changed, 0.5), 1) << " | "
      << Fixed(p(whole, 0.5), 1) << " | " << ratio(p(changed, 0.5), p(whole, 0.5)) << " |\n"
      << "| click to picture, 95th percentile (ms) | " << Fixed(p(changed, 0.95), 1) << " | "
      << Fixed(p(whole, 0.95), 1) << " | " << ratio(p(changed, 0.95), p(whole, 0.95)) << " |\n";
  const bool rate = changed.ticksPerSecond >= 17.5 && changed.framesPerSecond >= 17.5;
  const bool cpu = changed.gaugesCore < 5 && changed.serverCore < 50;
  const bool clicks =
      static_cast<int>(changed.clickMs.size()) == config.clicks && p(changed, 0.95) < 60;
  out << "\n| target | figure | met |\n|---|---|---|\n"
      << "| 18 frames a second sustained | " << Fixed(changed.framesPerSecond, 1) << " frames/s | "
      << (rate ? "yes" : "**no**") << " |\n"
      << "| the gauge process under 5% of one core (the server under half) | "
      << Fixed(changed.gaugesCore, 1) << "% (" << Fixed(changed.serverCore, 1) << "%) | "
      << (cpu ? "yes" : "**no**") << " |\n"
      << "| click to picture under 60 ms at the 95th percentile over " << config.clicks
      << " clicks | " << Fixed(p(changed, 0.95), 1) << " ms | " << (clicks ? "yes" : "**no**")
      << " |\n";
  std::printf("%s", out.str().c_str());
  if (!summary.empty()) std::ofstream(summary) << out.str();
  return rate && cpu && clicks ? 0 : 2;
}

// Many pages at once; exits 2 when a target is missed.
int ManyPages(const Config& config, const std::string& summary) {
  const Result r = Measure(config);
  if (!r.ok) return 1;
  const bool refused = r.refusal.rfind("503 ", 0) == 0;
  const int pages = config.pages;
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
      pages, config.seconds, r.ticksPerSecond, pages - 1, r.rates.front(),
      r.rates[r.rates.size() / 2], r.slow, pages + 1,
      refused ? r.refusal.substr(0, 160).c_str() : ("no: " + r.refusal.substr(0, 80)).c_str(),
      r.serverCore, static_cast<double>(r.serverKiB) / 1024, r.gaugesCore);
  std::printf("%s", load);
  if (!summary.empty()) std::ofstream(summary) << load;
  // Targets: every page that keeps up gets 18 frames a second, and one page
  // more than the limit is refused.
  return r.rates.front() >= 17.5 && refused ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  std::string summary;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      config.seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--clicks") == 0 && i + 1 < argc)
      config.clicks = std::clamp(std::atoi(argv[++i]), 1, 1000);
    else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
      config.pages = std::clamp(std::atoi(argv[++i]), 1, 32);
    else if (std::strcmp(argv[i], "--summary") == 0 && i + 1 < argc)
      summary = argv[++i];
  }
  return config.pages == 1 ? OnePage(config, summary) : ManyPages(config, summary);
}

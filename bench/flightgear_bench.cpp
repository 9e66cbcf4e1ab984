// The live panel fed by FlightGear: how long a value changed at FlightGear's
// end takes to reach a page's stream as the changed gauge's picture, the
// ticks a second held meanwhile, and panelhost's CPU while it is fed.
//
// Without --real, the bench stands in for FlightGear: it sends the recorded
// c172p feed (tests/flightgear/c172p_feed.txt) at 20 lines a second to
// `panelhost serve --flightgear` and, every 400 ms, moves the indicated
// altitude by 150 ft; the latency runs from that datagram sent to the first
// frame on the stream with the altimeter's picture. This is panelhost's part.
//
// With --real FEED CONTROL, a real FlightGear feeds FEED and takes the
// controls on CONTROL (make bench starts it with scripts/flightgear.sh): every
// 400 ms the bench sends FlightGear its magnetos, 3 and 2 in turn, and the
// latency runs from that datagram to the first frame with the magneto
// switch's picture: FlightGear taking the control, its next output line, and
// panelhost's part.
//
//   flightgear_bench [--changes N] [--summary FILE.md] [--real FEED CONTROL]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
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
#include <fstream>
#include <mutex>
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

void SendTo(int fd, int port, const std::string& text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// The recorded feed's last line, split into its fields.
std::vector<std::string> RecordedLine() {
  std::ifstream in(std::string(PANEL_SOURCE_DIR) + "/tests/flightgear/c172p_feed.txt");
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') last = line;
  }
  std::vector<std::string> fields;
  std::istringstream split(last);
  for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
  return fields;
}

}  // namespace

int main(int argc, char** argv) {
  int changes = 60, realFeed = 0, realControl = 0;
  std::string summary;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--changes") == 0 && i + 1 < argc) {
      changes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--summary") == 0 && i + 1 < argc) {
      summary = argv[++i];
    } else if (std::strcmp(argv[i], "--real") == 0 && i + 2 < argc) {
      realFeed = std::atoi(argv[++i]);
      realControl = std::atoi(argv[++i]);
    }
  }
  const bool real = realFeed > 0;
  const std::string panelhost = std::string(PANEL_DIST_DIR) + "/panelhost";
  const std::string scenario = std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn";
  const std::string mapping = std::string(PANEL_SOURCE_DIR) + "/flightgear/c172p.map";
  const int port = FreePort(SOCK_STREAM);
  const int feedPort = real ? realFeed : FreePort(SOCK_DGRAM);
  const int controlPort = real ? realControl : FreePort(SOCK_DGRAM);
  // The gauge whose picture shows the change: the altimeter, or the magneto switch.
  const std::string tile = real ? "{\"i\":13," : "{\"i\":10,";
  const pid_t server = fork();
  if (server == 0) {
    const std::string portText = std::to_string(port), feedText = std::to_string(feedPort),
                      controlText = std::to_string(controlPort);
    execl(panelhost.c_str(), panelhost.c_str(), "serve", scenario.c_str(), "--flightgear",
          "--fg-map", mapping.c_str(), "--fg-wait", real ? "180" : "60", "--fg-feed-port",
          feedText.c_str(), "--fg-control-port", controlText.c_str(), "--port", portText.c_str(),
          "--modules", PANEL_DIST_DIR, static_cast<char*>(nullptr));
    _exit(127);
  }
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  std::atomic<bool> done{false};
  std::atomic<double> altitude{0};
  std::vector<std::string> line = RecordedLine();
  std::thread feeder;
  if (!real) {
    // 20 lines a second, as FlightGear sends them.
    feeder = std::thread([&] {
      while (!done) {
        std::vector<std::string> fields = line;
        fields[6] = std::to_string(altitude.load());  // indicated altitude, ft
        std::string text;
        for (const std::string& f : fields) text += (text.empty() ? "" : ",") + f;
        SendTo(udp, feedPort, text + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    altitude = std::atof(line[6].c_str());
  }
  std::mutex lock;
  Clock::time_point changedAt{};
  bool waiting = false;
  std::vector<double> latencies;
  std::atomic<int> frames{0}, states{0};
  std::thread reader([&] {
    bench::FollowStream(port, done, 400, [&](const std::string& message) {
      if (message.rfind("event: state", 0) == 0) ++states;
      if (message.rfind("event: frame", 0) != 0) return;
      ++frames;
      const std::lock_guard<std::mutex> hold(lock);
      if (waiting && message.find(tile) != std::string::npos) {
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - changedAt).count());
        waiting = false;
      }
    });
  });
  const auto begun = Clock::now();
  while (frames < 20 && Clock::now() - begun < std::chrono::seconds(real ? 120 : 60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const pid_t gauges = ChildOf(server);
  const int frames0 = frames, states0 = states;
  const double server0 = CpuSeconds(server), gauges0 = CpuSeconds(gauges);
  const auto t0 = Clock::now();
  for (int i = 0; i < changes && frames0 >= 20; ++i) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      waiting = true;
      changedAt = Clock::now();
      if (real) {
        SendTo(udp, controlPort, (i % 2 == 0 ? "2,1,0\n" : "3,1,0\n"));
      } else {
        altitude = altitude + 150;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double server1 = CpuSeconds(server), gauges1 = CpuSeconds(gauges);
  const int frames1 = frames, states1 = states;
  done = true;
  kill(server, SIGINT);
  int status = 0;
  waitpid(server, &status, 0);
  if (feeder.joinable()) feeder.join();
  reader.join();
  close(udp);
  if (frames0 < 20 || gauges <= 0) {
    std::fprintf(stderr, "flightgear_bench: panelhost serve --flightgear sent no frames\n");
    return 1;
  }
  const double p50 = bench::Percentile(latencies, 0.5), p95 = bench::Percentile(latencies, 0.95);
  const double fps = (frames1 - frames0) / wall, ticks = (states1 - states0) / wall;
  char text[1400];
  std::snprintf(text, sizeof text,
                "| live panel fed by %s, %d changes over %.0f s | value |\n|---|---:|\n"
                "| changes seen on the stream | %zu |\n"
                "| change to the gauge's picture on the stream, p50 (ms) | %.1f |\n"
                "| change to the gauge's picture on the stream, p95 (ms) | %.1f |\n"
                "| ticks played per second (a state each) | %.1f |\n"
                "| frames received per second (sent only when a picture changed) | %.1f |\n"
                "| server process CPU (%% of one core) | %.1f |\n"
                "| gauge process CPU (%% of one core) | %.1f |\n",
                real ? "a real FlightGear (magnetos sent to it, the switch's picture back)"
                     : "a stand-in FlightGear (the recorded feed, the altitude moved)",
                changes, wall, latencies.size(), p50, p95, ticks, fps,
                (server1 - server0) / wall * 100, (gauges1 - gauges0) / wall * 100);
  std::printf("%s", text);
  if (!summary.empty()) std::ofstream(summary) << text;
  // Target: p95 under 150 ms, and nearly every change seen.
  return p95 < 150 && ticks >= 17.5 && latencies.size() + 2 >= static_cast<std::size_t>(changes)
             ? 0
             : 2;
}

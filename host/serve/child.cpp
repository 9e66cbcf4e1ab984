// The child process's side: describing what the gauges read, and the loop
// that plays the panel for the server.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "host/inspect/describe.h"
#include "host/play/panel.h"
#include "host/serve/live_panel.h"
#include "host/serve/messages.h"
#include "host/serve/png.h"

namespace panelhost::serve {

namespace {

// Describes one gauge in a process of its own; its lines are
// "WORD KEY<TAB>MEANING" (WORD 1 for a HostDataBlock word), or "" when that
// process fails or outlives `limitMs`.
std::string DescribeInChild(const ScenarioGauge& g, const std::string& moduleDir,
                            std::uint32_t limitMs) {
  // The describing process writes its lines on fds[1] and this process reads them from fds[0]; a
  // pipe that cannot be made gives "" like a failed description.
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  // If the fork fails, both ends are closed and the result is "".
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  // In the forked process the module is loaded and run, so a crash or hang in its code ends only
  // that process.
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    try {
      auto module = Module::Load(ModuleFile(moduleDir, g.module));
      Host host;
      host.Attach(*module);
      if (gauge::GaugeHeaderBase* header = module->FindGauge(g.gauge); header != nullptr) {
        for (const DescribedVariable& v : DescribeGauge(*module, header).variables)
          out += (v.word ? "1 " : "0 ") + std::to_string(v.key) + "\t" + v.meaning + "\n";
      }
    } catch (const std::exception&) {
      // Any exception leaves the output empty, so the parent reads "" and the gauge contributes no
      // lines.
      out.clear();
    }
    WriteAll(fds[1], out);
    // _exit ends the process without running the destructors and exit handlers copied from the
    // parent.
    _exit(0);
  }
  // The parent drops its write end so that read sees end of file once the describing process
  // closes its end.
  close(fds[1]);
  std::string text;
  const std::uint32_t begun = NowMs();
  bool finished = false;
  while (!finished) {
    // Unsigned subtraction keeps working across the 32-bit wrap: begun 0xFFFFFFF0 and now 0x10
    // give spent 32.
    const std::uint32_t spent = NowMs() - begun;
    if (spent >= limitMs) break;
    pollfd p{fds[0], POLLIN, 0};
    // poll waits only for the time that is left, so the whole read stays within limitMs.
    const int ready = poll(&p, 1, static_cast<int>(limitMs - spent));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout (0) or a poll error ends the loop with finished still false.
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 is end of file, and a read error also ends the loop as finished; the exit status
    // then decides.
    if (n <= 0) finished = true;
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // A process that is still running at the deadline is killed first, so the waitpid below cannot
  // hang on it.
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  // waitpid is retried on EINTR so that the process is always reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Text counts only when end of file was reached and the process exited with 0; a killed or
  // crashed process gives "".
  const bool clean = finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return clean ? text : std::string();
}

}  // namespace

std::vector<ReadVariable> DescribeReads(const Scenario& scenario, const std::string& moduleDir,
                                        double timeoutSeconds) {
  std::vector<ReadVariable> reads;
  // Descriptions are cached per (module, gauge) pair, so a gauge placed twice is described by one
  // process.
  std::map<std::pair<std::string, std::string>, std::string> described;
  for (const ScenarioGauge& g : scenario.gauges) {
    // try_emplace inserts an empty string, and fresh is true only the first time a pair is seen.
    auto [it, fresh] = described.try_emplace({g.module, g.gauge});
    if (fresh)
      it->second = DescribeInChild(g, moduleDir, static_cast<std::uint32_t>(timeoutSeconds * 1000));
    std::istringstream lines(it->second);
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      // A line needs a word flag, a key and a tab, or it is skipped; "1 42\tflaps" becomes data
      // word 42 meaning "flaps".
      if (tab == std::string::npos || line.size() < 3) continue;
      const HeldKey key{line[0] == '1',
                        static_cast<std::uint32_t>(std::strtoul(line.c_str() + 2, nullptr, 10))};
      // The same key read by several gauges is listed once.
      auto r = std::find_if(reads.begin(), reads.end(),
                            [&](const ReadVariable& v) { return v.key == key; });
      if (r == reads.end()) {
        reads.push_back({key, line.substr(tab + 1), g.id});
      } else {
        // A second reader is appended, giving a readBy such as "left, right".
        r->readBy += ", " + g.id;
      }
    }
  }
  return reads;
}

namespace {

// Integer division: the frame length is rounded down to whole milliseconds.
constexpr int kFrameMs = 1000 / kTicksPerSecond;

// The child's state between ticks.
class ChildLoop {
 public:
  // The loop keeps references to the scenario and the panel, which must outlive it.
  ChildLoop(const Scenario& scenario, LivePanel& panel, int fd, const ChildSetup& setup,
            std::vector<ReadVariable> reads)
      : scenario_(scenario),
        panel_(panel),
        fd_(fd),
        playing_(setup.playing),
        speed_(setup.speed),
        reads_(std::move(reads)) {}

  // The hello sends each gauge's drawn size, which can differ from its placement in the scenario.
  bool SendHello() {
    std::string json = "{\"width\":" + std::to_string(scenario_.width) +
                       ",\"height\":" + std::to_string(scenario_.height) +
                       ",\"frames\":" + std::to_string(scenario_.Frames()) + ",\"gauges\":[";
    // Every element but the first is preceded by a comma.
    for (std::size_t i = 0; i < scenario_.gauges.size(); ++i) {
      const ScenarioGauge& g = scenario_.gauges[i];
      const auto [w, h] = panel_.DrawnSize(i);
      json += std::string(i == 0 ? "" : ",") + "{\"id\":" + JsonString(g.id) +
              ",\"module\":" + JsonString(g.module) + ",\"gauge\":" + JsonString(g.gauge) +
              ",\"x\":" + std::to_string(g.x) + ",\"y\":" + std::to_string(g.y) +
              ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) +
              ",\"scale\":" + JsonNumber(g.scale) + "}";
    }
    json += "],\"variables\":[";
    for (std::size_t i = 0; i < reads_.size(); ++i) {
      const ReadVariable& r = reads_[i];
      json += std::string(i == 0 ? "" : ",") + "{\"word\":" + (r.key.word ? "true" : "false") +
              ",\"key\":" + std::to_string(r.key.key) + ",\"meaning\":" + JsonString(r.meaning) +
              ",\"readBy\":" + JsonString(r.readBy) + "}";
    }
    json += "],\"failures\":[";
    const std::vector<std::uint32_t> keys = panel_.FailureKeys();
    for (std::size_t i = 0; i < keys.size(); ++i)
      json += (i == 0 ? "" : ",") + std::to_string(keys[i]);
    json += "]}";
    // False when the write fails; RunChild then ends with status 0.
    return WriteMessage(fd_, MessageKind::kHello, json);
  }

  // Plays until the server goes; returns the exit status.
  int Run() {
    // due is the absolute time, on the NowMs clock, at which the next frame is played.
    std::uint32_t due = NowMs() + kFrameMs;
    // The first frame goes out before any command is read.
    if (!Publish()) return 0;
    for (;;) {
      // While paused, wait is -1 and poll blocks until a command comes.
      int wait = -1;
      if (playing_) {
        // The signed cast turns an overdue deadline into a negative wait, which is clamped to 0.
        const auto left = static_cast<std::int32_t>(due - NowMs());
        wait = std::max(0, left);
      }
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, wait);
      // An interrupted poll just goes round the loop again.
      if (ready < 0 && errno != EINTR) return 1;
      if (ready > 0) {
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n == 0) return 0;  // the server is gone
        if (n < 0 && errno != EINTR && errno != EAGAIN) return 1;
        if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
        // Only complete lines are handled; a partial line stays in pending_ until the rest of it
        // arrives.
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
          const std::string line = pending_.substr(0, end);
          pending_.erase(0, end + 1);
          // Command returns false only when a write to the server failed.
          if (!Command(line)) return 0;
        }
        if (pending_.size() > 65536) return 1;  // no line that long is ever sent
      }
      // A signed difference of 0 or more means the deadline has been reached.
      if (playing_ && static_cast<std::int32_t>(NowMs() - due) >= 0) {
        // speed_ ticks run per frame, stopping early if Advance reaches the scenario's end.
        for (int i = 0; i < speed_ && playing_; ++i) Advance();
        if (!Publish()) return 0;
        // Adding one frame to the old deadline, rather than to the current time, keeps the pace
        // steady.
        due += kFrameMs;
        // Behind by more than a frame (a slow machine, a long call): drop the
        // missed frames rather than race to catch up.
        if (static_cast<std::int32_t>(NowMs() - due) > kFrameMs) due = NowMs() + kFrameMs;
      } else if (!playing_) {
        // While paused the deadline stays a frame ahead, so a resumed play waits one frame before
        // its first tick.
        due = NowMs() + kFrameMs;
      }
    }
  }

 private:
  void Advance() {
    panel_.Tick();
    // Play stops at the scenario's last frame; step and seek can still tick past it.
    if (panel_.tick() >= scenario_.Frames()) playing_ = false;
  }

  // Handles one command; false when the server is gone.
  bool Command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "play") {
      int on = 0;
      in >> on;
      // Any nonzero number means play.
      playing_ = on != 0;
      return SendState();
    }
    if (verb == "speed") {
      int s = 1;
      in >> s;
      // The speed is kept within 1 to 64: 100 becomes 64 and 0 becomes 1.
      speed_ = std::clamp(s, 1, 64);
      return SendState();
    }
    // A step advances one tick even while paused, then publishes the picture, state and events.
    if (verb == "step") {
      Advance();
      return Publish();
    }
    if (verb == "seek") {
      int target = 0;
      in >> target;
      while (panel_.tick() < target) panel_.Tick();
      if (panel_.tick() >= scenario_.Frames()) playing_ = false;
      return Publish();
    }
    if (verb == "hold" || verb == "release") {
      std::string kind;
      std::uint32_t key = 0;
      double value = 0;
      in >> kind >> key;
      // The kind "word" selects a data word; any other kind selects a variable.
      const HeldKey k{kind == "word", key};
      if (verb == "hold") {
        in >> value;
        panel_.Hold(k, value);
      } else {
        panel_.Release(k);
      }
      // Paused, the panel is redrawn so the held value shows at once; playing, the next tick shows
      // it, so only the state goes now.
      if (!playing_) {
        panel_.Redraw();
        return Publish();
      }
      return SendState();
    }
    if (verb == "fail") {
      std::uint32_t key = 0;
      int on = 0;
      in >> key >> on;
      panel_.SetFailure(key, on != 0);
      if (!playing_) {
        panel_.Redraw();
        return Publish();
      }
      return SendState();
    }
    // Unknown verbs are ignored and the loop goes on.
    if (verb == "click" || verb == "hover") return Pointer(verb, in);
    return true;
  }

  // A click or a hover at a gauge pixel, answered to the server with its
  // request id: whether the click hit, or the area's cursor and help id.
  bool Pointer(const std::string& verb, std::istringstream& in) {
    long id = 0;
    std::size_t gauge = 0;
    int x = 0, y = 0;
    std::uint32_t event = 0;
    in >> id >> gauge >> x >> y;
    if (verb == "click") in >> event;
    // A gauge index out of range gets no reply at all.
    if (gauge >= panel_.gaugeCount()) return true;
    std::string reply = "{\"id\":" + std::to_string(id);
    if (verb == "click") {
      // The reply goes before the frame or events that the click caused.
      const bool hit = panel_.Click(gauge, x, y, event);
      reply += ",\"hit\":" + std::string(hit ? "true" : "false") + "}";
      if (!WriteMessage(fd_, MessageKind::kReply, reply)) return false;
      if (!playing_) {
        // Paused, the click's effect shows at once, as after a hold.
        panel_.Redraw();
        return Publish();
      }
      // Playing, only the events the click made go now; the picture follows with the next tick.
      return SendEvents();
    }
    std::uint32_t help = 0;
    // With no mouse area at the pixel, the reply carries only the request id.
    const gauge::MouseArea* area = panel_.AreaAt(gauge, x, y, &help);
    if (area != nullptr) {
      reply += ",\"cursor\":" + std::to_string(area->cursor) + ",\"help\":" + std::to_string(help) +
               ",\"mask\":" + std::to_string(area->eventMask);
    }
    return WriteMessage(fd_, MessageKind::kReply, reply + "}");
  }

  // Sends the pictures that changed, the state and the new events.
  bool Publish() {
    const Image image = panel_.Render();
    std::string frame;
    // Frame layout: u32 tick, u16 tile count, then per tile u16 index, x, y, width, height, a u32
    // PNG size and the PNG bytes.
    PutU32(frame, static_cast<std::uint32_t>(panel_.tick()));
    const std::size_t countAt = frame.size();
    // Placeholder for the count, patched low byte first once the tiles are known.
    PutU16(frame, 0);
    std::uint32_t count = 0;
    auto tile = [&](std::uint32_t index, int x0, int y0, int x1, int y1) {
      // Rectangles are clipped to the image: a gauge at x -10 with width 50 gives x0 0 and x1 40;
      // one that ends up empty is skipped.
      x0 = std::clamp(x0, 0, image.width);
      x1 = std::clamp(x1, 0, image.width);
      y0 = std::clamp(y0, 0, image.height);
      y1 = std::clamp(y1, 0, image.height);
      if (x1 <= x0 || y1 <= y0) return;
      // A size mismatch, on the first frame or after a resize, counts as changed without comparing
      // pixels.
      bool changed = last_.pixels.size() != image.pixels.size();
      // Rows are compared one at a time, stopping at the first row that differs.
      for (int y = y0; y < y1 && !changed; ++y) {
        const auto row = static_cast<std::size_t>(y) * image.width;
        changed =
            !std::equal(&image.pixels[row + x0], &image.pixels[row + x1], &last_.pixels[row + x0]);
      }
      if (!changed) return;
      const std::string png = EncodePng(image, x0, y0, x1 - x0, y1 - y0);
      PutU16(frame, index);
      PutU16(frame, static_cast<std::uint32_t>(x0));
      PutU16(frame, static_cast<std::uint32_t>(y0));
      PutU16(frame, static_cast<std::uint32_t>(x1 - x0));
      PutU16(frame, static_cast<std::uint32_t>(y1 - y0));
      PutU32(frame, static_cast<std::uint32_t>(png.size()));
      frame += png;
      ++count;
    };
    // The first publish sends one tile of the whole image, with index 0xFFFF.
    if (last_.pixels.empty()) {
      tile(0xFFFF, 0, 0, image.width, image.height);
    } else {
      // Later publishes send only those gauge rectangles whose pixels changed.
      for (std::size_t i = 0; i < scenario_.gauges.size(); ++i) {
        const ScenarioGauge& g = scenario_.gauges[i];
        const auto [w, h] = panel_.DrawnSize(i);
        tile(static_cast<std::uint32_t>(i), g.x, g.y, g.x + w, g.y + h);
      }
    }
    frame[countAt] = static_cast<char>(count & 0xFF);
    frame[countAt + 1] = static_cast<char>(count >> 8);
    // The image is kept so the next publish can compare against it.
    last_ = image;
    // With no changed tile no frame message goes, but the state and events still do.
    if (count > 0 && !WriteMessage(fd_, MessageKind::kFrame, frame)) return false;
    return SendState() && SendEvents();
  }

  // The values go in the order of reads_ as sent in the hello, so the page matches them by
  // position.
  bool SendState() {
    Host& host = panel_.host();
    std::string json =
        "{\"tick\":" + std::to_string(panel_.tick()) +
        ",\"playing\":" + (playing_ ? "true" : "false") + ",\"speed\":" + std::to_string(speed_) +
        ",\"engine\":{\"running\":" + (panel_.engine().running() ? "true" : "false") +
        ",\"rpm\":" + JsonNumber(host.Variable(EngineModel::kRpm)) + "},\"values\":[";
    for (std::size_t i = 0; i < reads_.size(); ++i) {
      const HeldKey& k = reads_[i].key;
      const double v = k.word ? host.DataWord(k.key) : host.Variable(k.key);
      json += (i == 0 ? "" : ",") + JsonNumber(v);
    }
    return WriteMessage(fd_, MessageKind::kState, json + "]}");
  }

  bool SendEvents() {
    Host& host = panel_.host();
    const auto& keys = host.keyEvents();
    const auto& sounds = host.soundCalls();
    const auto& problems = host.problems();
    // With nothing new since the last send, no message goes.
    if (keys.size() == keysSent_ && sounds.size() == soundsSent_ &&
        problems.size() == problemsSent_)
      return true;
    std::string json = "{\"tick\":" + std::to_string(panel_.tick()) + ",\"keys\":[";
    for (std::size_t i = keysSent_; i < keys.size(); ++i) {
      json += std::string(i == keysSent_ ? "" : ",") + "[" + std::to_string(keys[i].id) + "," +
              std::to_string(keys[i].parameter) + "]";
    }
    json += "],\"sounds\":[";
    for (std::size_t i = soundsSent_; i < sounds.size(); ++i) {
      json += std::string(i == soundsSent_ ? "" : ",") +
              "{\"op\":" + JsonString(sounds[i].operation) +
              ",\"path\":" + JsonString(sounds[i].path) +
              ",\"result\":" + std::to_string(sounds[i].result) + "}";
    }
    json += "],\"problems\":[";
    // At most 20 problems go per message; since problemsSent_ then moves to the end, any problems
    // past those 20 are not sent.
    for (std::size_t i = problemsSent_; i < problems.size() && i < problemsSent_ + 20; ++i)
      json += std::string(i == problemsSent_ ? "" : ",") + JsonString(problems[i]);
    json += "]}";
    keysSent_ = keys.size();
    soundsSent_ = sounds.size();
    problemsSent_ = problems.size();
    // The host keeps every event of the run; the server has them now.
    if (keysSent_ > 4096) {
      host.ClearKeyEvents();
      keysSent_ = 0;
    }
    if (soundsSent_ > 4096) {
      host.ClearSounds();
      soundsSent_ = 0;
    }
    if (problemsSent_ > 4096) {
      host.ClearProblems();
      problemsSent_ = 0;
    }
    return WriteMessage(fd_, MessageKind::kEvents, json);
  }

  const Scenario& scenario_;
  LivePanel& panel_;
  int fd_;
  bool playing_;
  int speed_;
  std::vector<ReadVariable> reads_;
  std::string pending_;
  Image last_;
  std::size_t keysSent_ = 0;
  std::size_t soundsSent_ = 0;
  std::size_t problemsSent_ = 0;
};

}  // namespace

int RunChild(const Scenario& scenario, const std::string& moduleDir, int fd, FaultPage& page,
             const ChildSetup& setup) {
  std::signal(SIGINT, SIG_IGN);  // Ctrl-C is the server's to handle
  // With SIGPIPE ignored, a write to a closed server pipe fails instead of ending the process, and
  // the loop then ends with status 0.
  std::signal(SIGPIPE, SIG_IGN);
  // Each gauge is described in a process of its own, allowed 10 seconds, before the panel is built
  // here.
  std::vector<ReadVariable> reads = DescribeReads(scenario, moduleDir, 10.0);
  try {
    LivePanel panel(scenario, moduleDir, page);
    // Holds and failures from the setup are applied before the fast-forward to the start tick, so
    // those ticks see them.
    for (const auto& [key, value] : setup.holds) panel.Hold(key, value);
    for (const auto& [key, on] : setup.failures) panel.SetFailure(key, on);
    // The tick counter and what the scenario drives are listed too.
    for (const HeldKey& k : panel.ReadKeys()) {
      // Keys not yet listed are added with an empty meaning and no readers.
      if (std::none_of(reads.begin(), reads.end(),
                       [&](const ReadVariable& r) { return r.key == k; }))
        reads.push_back({k, "", ""});
    }
    while (panel.tick() < setup.startTick) panel.Tick();
    ChildLoop loop(scenario, panel, fd, setup, std::move(reads));
    if (!loop.SendHello()) return 0;
    return loop.Run();
  } catch (const std::exception& e) {
    // A panel that cannot be built is reported in place of the hello, as an error field, and the
    // process exits with 1.
    WriteMessage(
        fd, MessageKind::kHello,
        "{\"error\":" + JsonString(std::string("the panel could not be built: ") + e.what()) + "}");
    return 1;
  }
}

}  // namespace panelhost::serve

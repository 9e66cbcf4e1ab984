// The server's side of the live panel: the HTTP routes, the streams to the
// browsers, and the gauge child's supervision.
#include <httplib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/core/files.h"
#include "host/formats/flight_log.h"
#include "host/serve/assets.h"
#include "host/serve/live_panel.h"
#include "host/serve/messages.h"
#include "host/serve/serve.h"

namespace panelhost::serve {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxStreams = 32;          // browsers streaming at once
constexpr std::size_t kEventRing = 256;  // event batches kept for late readers
constexpr int kReplyTimeoutMs = 3000;    // a click or hover answered by the child

std::string Base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < data.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size())
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A 4xx (or 5xx) answer: one line of JSON naming the input and the problem.
void Fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\":" + JsonString(message) + "}\n", "application/json");
}

void Ok(httplib::Response& res, const std::string& json = "{\"ok\":true}") {
  res.set_content(json + "\n", "application/json");
}

// A parameter that must be a finite number; nullopt after answering 400.
std::optional<double> Number(const httplib::Request& req, httplib::Response& res,
                             const std::string& name) {
  if (!req.has_param(name)) {
    Fail(res, 400, "missing parameter \"" + name + "\"");
    return std::nullopt;
  }
  const std::string text = req.get_param_value(name);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) {
    Fail(res, 400, name + ": \"" + text.substr(0, 40) + "\" is not a number");
    return std::nullopt;
  }
  return v;
}

std::optional<long> Whole(const httplib::Request& req, httplib::Response& res,
                          const std::string& name, long low, long high) {
  const std::optional<double> v = Number(req, res, name);
  if (!v) return std::nullopt;
  if (*v != std::floor(*v) || *v < static_cast<double>(low) || *v > static_cast<double>(high)) {
    Fail(res, 400,
         name + ": " + req.get_param_value(name).substr(0, 40) + " is not a whole number from " +
             std::to_string(low) + " to " + std::to_string(high));
    return std::nullopt;
  }
  return static_cast<long>(*v);
}

struct Tile {
  std::uint32_t index = 0;  // gauge, or 0xFFFF for the whole panel
  int x = 0, y = 0, width = 0, height = 0;
  std::string png64;
  std::uint64_t version = 0;
};

struct GaugeRect {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    case SIGTRAP:
      return "SIGTRAP";
    default:
      return "signal";
  }
}

}  // namespace

// Everything the routes share; one mutex guards it.
class LiveServer {
 public:
  LiveServer(const Scenario& scenario, ServeOptions options, fs::path out)
      : scenario_(scenario),
        options_(std::move(options)),
        out_(std::move(out)),
        page_(MapFaultPage()) {}

  ~LiveServer() { StopChild(); }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Forks the gauge process; the previous one must be gone.
  void StartChild(const ChildSetup& setup) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw Error(std::string("cannot make the socket to the gauge process: ") +
                  std::strerror(errno));
    page_->inCall.store(0);
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      throw Error(std::string("cannot start the gauge process: ") + std::strerror(errno));
    }
    if (pid == 0) {
      // Only the socket to the server stays open: not the listening socket,
      // not the browsers' connections.
      if (dup2(fds[1], 3) < 0) _exit(1);
      for (int fd = 4; fd < 65536; ++fd) close(fd);
      const int status = RunChild(scenario_, options_.moduleDir, 3, *page_, setup);
      std::fflush(nullptr);
      _exit(status);
    }
    close(fds[1]);
    std::unique_lock lock(mutex_);
    pid_ = pid;
    fd_ = fds[0];
    timedOut_ = false;
    expectedExit_ = false;
    startError_.clear();
    fault_.clear();
    ++faultVersion_;
    playing_ = setup.playing;
    lock.unlock();
    if (reader_.joinable()) reader_.join();
    reader_ = std::thread([this, fd = fds[0], pid] { Read(fd, pid); });
    changed_.notify_all();
  }

  // Ends the gauge process: its socket closes, so it kills its gauges (the
  // recorder closes its log) and exits; SIGKILL after 5 s.
  void StopChild() {
    std::unique_lock lock(mutex_);
    if (pid_ <= 0) {
      lock.unlock();
      if (reader_.joinable()) reader_.join();
      return;
    }
    expectedExit_ = true;
    const pid_t pid = pid_;
    shutdown(fd_, SHUT_WR);
    lock.unlock();
    const std::uint32_t begun = NowMs();
    while (NowMs() - begun < 5000) {
      lock.lock();
      const bool gone = pid_ <= 0;
      lock.unlock();
      if (gone) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    lock.lock();
    if (pid_ == pid) kill(pid, SIGKILL);
    lock.unlock();
    if (reader_.joinable()) reader_.join();
  }

  // Kills the child when a module call has run longer than the time-out.
  void Watch() {
    std::unique_lock lock(mutex_);
    if (pid_ <= 0 || page_->inCall.load(std::memory_order_acquire) == 0) return;
    const std::uint32_t took = NowMs() - page_->startedMs.load();
    if (took > static_cast<std::uint32_t>(options_.timeout * 1000)) {
      timedOut_ = true;
      kill(pid_, SIGKILL);
    }
  }

  // Sends a command line; false (after answering 503) when there is no child
  // to take it.
  bool Send(const std::string& line, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    if (pid_ <= 0 || !fault_.empty() || !ready_) {
      Fail(res, 503,
           fault_.empty() ? "the gauges are starting"
                          : "the gauges are stopped by a fault: restart them first");
      return false;
    }
    const std::string text = line + "\n";
    const ssize_t n = send(fd_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(text.size())) {
      Fail(res, 503, "the gauge process is not taking commands (busy in a module call?)");
      return false;
    }
    return true;
  }

  // Sends a request that the child answers; the answer, or nullopt after
  // answering 503.
  std::optional<std::string> Ask(const std::string& verb, const std::string& rest,
                                 httplib::Response& res) {
    long id = 0;
    {
      const std::lock_guard lock(mutex_);
      id = ++nextRequest_;
    }
    if (!Send(verb + " " + std::to_string(id) + " " + rest, res)) return std::nullopt;
    std::unique_lock lock(mutex_);
    const bool answered = changed_.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs), [&] {
      return replies_.count(id) != 0 || pid_ <= 0 || !fault_.empty();
    });
    if (!answered || replies_.count(id) == 0) {
      if (!fault_.empty()) {
        const auto at = fault_.find("\"message\":") + 10;
        Fail(res, 503,
             "the gauges stopped: " +
                 JsonUnquote(fault_.substr(at, fault_.find("\",\"gauge\"") + 1 - at)));
      } else {
        Fail(res, 503, "the gauge process did not answer within 3 s");
      }
      return std::nullopt;
    }
    std::string reply = replies_[id];
    replies_.erase(id);
    return reply;
  }

  void Routes(httplib::Server& http) {
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(PageAsset("index.html")), "text/html; charset=utf-8");
    });
    http.Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(PageAsset("page.js")), "text/javascript; charset=utf-8");
    });
    http.Get("/page.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(PageAsset("page.css")), "text/css; charset=utf-8");
    });
    http.Get("/events", [this](const httplib::Request&, httplib::Response& res) { Stream(res); });
    http.Post("/api/play", [this](const httplib::Request& req, httplib::Response& res) {
      const auto on = Whole(req, res, "on", 0, 1);
      if (on && Send("play " + std::to_string(*on), res)) Ok(res);
    });
    http.Post("/api/speed", [this](const httplib::Request& req, httplib::Response& res) {
      const auto speed = Whole(req, res, "speed", 1, 16);
      if (!speed) return;
      if (*speed != 1 && *speed != 4 && *speed != 16) {
        Fail(res, 400, "speed: " + std::to_string(*speed) + " is not one of 1, 4, 16");
        return;
      }
      if (Send("speed " + std::to_string(*speed), res)) Ok(res);
    });
    http.Post("/api/step", [this](const httplib::Request&, httplib::Response& res) {
      if (Send("step", res)) Ok(res);
    });
    http.Post("/api/seek", [this](const httplib::Request& req, httplib::Response& res) {
      const auto tick = Whole(req, res, "tick", 0, scenario_.Frames());
      if (tick) Seek(static_cast<int>(*tick), res);
    });
    http.Post("/api/click",
              [this](const httplib::Request& req, httplib::Response& res) { Click(req, res); });
    http.Get("/api/hover",
             [this](const httplib::Request& req, httplib::Response& res) { Hover(req, res); });
    http.Post("/api/hold", [this](const httplib::Request& req, httplib::Response& res) {
      Hold(req, res, true);
    });
    http.Post("/api/release", [this](const httplib::Request& req, httplib::Response& res) {
      Hold(req, res, false);
    });
    http.Post("/api/fail", [this](const httplib::Request& req, httplib::Response& res) {
      const auto key = Whole(req, res, "key", 0, 0x7FFFFFFFL);
      if (!key) return;
      const auto on = Whole(req, res, "on", 0, 1);
      if (!on) return;
      {
        // Like holds, the switches are the server's: a stopped child takes
        // them when restarted.
        const std::lock_guard lock(mutex_);
        failures_[static_cast<std::uint32_t>(*key)] = *on != 0;
        if (!fault_.empty()) {
          Ok(res);
          return;
        }
      }
      if (Send("fail " + std::to_string(*key) + " " + std::to_string(*on), res)) Ok(res);
    });
    http.Post("/api/restart",
              [this](const httplib::Request&, httplib::Response& res) { Restart(res); });
    http.Get("/files/data_log.txt",
             [this](const httplib::Request&, httplib::Response& res) { Download(res, false); });
    http.Get("/files/data_log.csv",
             [this](const httplib::Request&, httplib::Response& res) { Download(res, true); });
    http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;  // a route's own answer
      if (res.status == 404) {
        Fail(res, 404, req.path.substr(0, 80) + ": no such page");
      } else {
        Fail(res, res.status,
             req.method + " " + req.path.substr(0, 80) + ": the request could not be handled");
      }
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
          std::string what = "internal error";
          try {
            std::rethrow_exception(std::move(e));
          } catch (const std::exception& x) {
            what = x.what();
          } catch (...) {
          }
          Fail(res, 500, what);
        });
  }

  // Follows data_log.txt: its newest rows and whether it is still growing.
  void PollLog() {
    const fs::path path = out_ / "data_log.txt";
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const std::uint32_t now = NowMs();
    std::unique_lock lock(mutex_);
    if (ec) return;
    if (size == logSize_) {
      if (logGrowing_ && now - logChangedMs_ > 2000) {
        logGrowing_ = false;
        ++logVersion_;
        lock.unlock();
        changed_.notify_all();
      }
      return;
    }
    if (size < logSize_) {
      logRows_ = 0;
      logRead_ = 0;
    }
    logSize_ = size;
    lock.unlock();
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(logRead_));
    std::string fresh(static_cast<std::size_t>(std::min<std::uintmax_t>(size - logRead_, 1u << 20)),
                      '\0');
    in.read(fresh.data(), static_cast<std::streamsize>(fresh.size()));
    fresh.resize(static_cast<std::size_t>(in.gcount()));
    // Only whole lines: a row being written is taken next time.
    const auto lastEnd = fresh.rfind('\n');
    if (lastEnd == std::string::npos) return;
    fresh.resize(lastEnd + 1);
    lock.lock();
    logRead_ += fresh.size();
    std::size_t start = 0;
    for (std::size_t end; (end = fresh.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = fresh.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Data rows begin with the sample index, right-aligned.
      const auto first = line.find_first_not_of(' ');
      if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])) != 0)
        ++logRows_;
      logLast_ = line;
      logTail_.push_back(std::move(line));
      if (logTail_.size() > 12) logTail_.pop_front();
    }
    logGrowing_ = true;
    logChangedMs_ = now;
    ++logVersion_;
    lock.unlock();
    changed_.notify_all();
  }

  void Shutdown() {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

  std::string Summary() {
    const std::lock_guard lock(mutex_);
    // CPU time of the server itself and of its gauge processes (those
    // ended so far: every one, once the last is stopped).
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const rusage& r) {
      return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
             static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    char text[320];
    std::snprintf(text, sizeof text,
                  "panelhost serve: stopped at %.1f s (tick %d); %zu key events, %zu sound calls, "
                  "%zu log rows, %d fault(s); CPU %.1f s in the server, %.1f s in the gauges",
                  static_cast<double>(tick_) / kTicksPerSecond, tick_, keyEvents_, soundCalls_,
                  logRows_, faults_, seconds(self), seconds(children));
    return text;
  }

 private:
  void Read(int fd, pid_t pid) {
    MessageKind kind{};
    std::string body;
    while (ReadMessage(fd, kind, body)) {
      std::unique_lock lock(mutex_);
      switch (kind) {
        case MessageKind::kHello:
          if (body.rfind("{\"error\":", 0) == 0) {
            startError_ = JsonUnquote(std::string_view(body).substr(9, body.size() - 10));
          } else {
            hello_ = body;
            ParseRects(body);
            ready_ = true;
          }
          ++helloVersion_;
          break;
        case MessageKind::kFrame:
          TakeFrame(body);
          break;
        case MessageKind::kState: {
          state_ = body;
          const auto at = body.find("\"tick\":");
          if (at != std::string::npos) tick_ = std::atoi(body.c_str() + at + 7);
          playing_ = body.find("\"playing\":true") != std::string::npos;
          ++stateVersion_;
          break;
        }
        case MessageKind::kEvents:
          events_.emplace_back(++eventSeq_, body);
          if (events_.size() > kEventRing) events_.pop_front();
          CountEvents(body);
          break;
        case MessageKind::kReply: {
          const auto at = body.find("\"id\":");
          if (at != std::string::npos) {
            const long id = std::atol(body.c_str() + at + 5);
            if (id > nextRequest_ - 64) replies_[id] = body;
          }
          break;
        }
      }
      lock.unlock();
      changed_.notify_all();
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::unique_lock lock(mutex_);
    close(fd);
    pid_ = 0;
    fd_ = -1;
    ready_ = false;
    if (!expectedExit_) Fault(status);
    lock.unlock();
    changed_.notify_all();
  }

  // Called with the mutex held, after the child ended on its own.
  void Fault(int status) {
    ++faults_;
    const bool inCall = page_->inCall.load(std::memory_order_acquire) != 0;
    const std::string gauge(page_->gauge, strnlen(page_->gauge, sizeof page_->gauge));
    const std::string call(page_->call, strnlen(page_->call, sizeof page_->call));
    const int tick = page_->tick.load();
    std::string message;
    int sig = 0;
    if (timedOut_) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g s", options_.timeout);
      message = "gauge \"" + gauge + "\", call " + call + ": no answer within " + limit +
                " (stopped with SIGKILL)";
      sig = SIGKILL;
    } else if (WIFSIGNALED(status)) {
      sig = WTERMSIG(status);
      message = (inCall ? "gauge \"" + gauge + "\", call " + call
                        : std::string("outside any module call")) +
                ": signal " + std::to_string(sig) + " (" + SignalName(sig) + ", " + strsignal(sig) +
                ")";
    } else if (!startError_.empty()) {
      message = startError_;
    } else {
      // (A sanitizer that catches the fault ends the process this way too.)
      message = (inCall ? "gauge \"" + gauge + "\", call " + call + ": the gauge process"
                        : std::string("the gauge process, outside any module call,")) +
                " exited with status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    fault_ = "{\"message\":" + JsonString(message) +
             ",\"gauge\":" + JsonString(inCall || timedOut_ ? gauge : "") +
             ",\"call\":" + JsonString(inCall || timedOut_ ? call : "") +
             ",\"signal\":" + std::to_string(sig) +
             ",\"timeout\":" + (timedOut_ ? "true" : "false") +
             ",\"tick\":" + std::to_string(tick) + "}";
    faultTick_ = tick_;
    faultPlaying_ = playing_;
    ++faultVersion_;
    std::fprintf(stderr, "panelhost serve: fault: %s\n", message.c_str());
  }

  // Counts key events and sound calls for the summary.
  void CountEvents(const std::string& body) {
    const auto keys = body.find("\"keys\":[");
    const auto sounds = body.find("],\"sounds\":[");
    const auto problems = body.find("],\"problems\":[");
    if (keys == std::string::npos || sounds == std::string::npos || problems == std::string::npos)
      return;
    keyEvents_ +=
        static_cast<std::size_t>(std::count(body.begin() + static_cast<long>(keys),
                                            body.begin() + static_cast<long>(sounds), '[')) -
        1;
    soundCalls_ += static_cast<std::size_t>(std::count(
        body.begin() + static_cast<long>(sounds), body.begin() + static_cast<long>(problems), '{'));
  }

  void ParseRects(const std::string& hello) {
    rects_.clear();
    // The hello is our own JSON: each gauge's fields in a fixed order.
    std::size_t at = hello.find("\"gauges\":[");
    const std::size_t end = hello.find("],\"variables\"");
    while ((at = hello.find("{\"id\":", at)) != std::string::npos && at < end) {
      GaugeRect r;
      const auto idEnd = hello.find("\",\"module\"", at);
      r.id = hello.substr(at + 7, idEnd - at - 7);
      auto field = [&](const char* name) {
        const auto p = hello.find(name, at);
        return std::strtod(hello.c_str() + p + std::strlen(name), nullptr);
      };
      r.x = static_cast<int>(field("\"x\":"));
      r.y = static_cast<int>(field("\"y\":"));
      r.width = static_cast<int>(field("\"width\":"));
      r.height = static_cast<int>(field("\"height\":"));
      r.scale = field("\"scale\":");
      rects_.push_back(r);
      at = idEnd;
    }
  }

  void TakeFrame(const std::string& body) {
    if (body.size() < 6) return;
    std::size_t at = 6;
    const std::uint32_t count = GetU16(body, 4);
    for (std::uint32_t i = 0; i < count && at + kTileHeaderBytes <= body.size(); ++i) {
      Tile t;
      t.index = GetU16(body, at);
      t.x = static_cast<int>(GetU16(body, at + 2));
      t.y = static_cast<int>(GetU16(body, at + 4));
      t.width = static_cast<int>(GetU16(body, at + 6));
      t.height = static_cast<int>(GetU16(body, at + 8));
      const std::uint32_t size = GetU32(body, at + 10);
      at += kTileHeaderBytes;
      if (size > body.size() - at) return;
      t.png64 = Base64(std::string_view(body).substr(at, size));
      at += size;
      t.version = ++tileVersion_;
      if (t.index == 0xFFFF) {
        tiles_.clear();
        base_ = std::move(t);
      } else {
        if (tiles_.size() <= t.index) tiles_.resize(t.index + 1);
        tiles_[t.index] = std::move(t);
      }
    }
  }

  static std::string TileJson(const Tile& t) {
    return "{\"i\":" + std::to_string(t.index == 0xFFFF ? -1 : static_cast<int>(t.index)) +
           ",\"x\":" + std::to_string(t.x) + ",\"y\":" + std::to_string(t.y) +
           ",\"w\":" + std::to_string(t.width) + ",\"h\":" + std::to_string(t.height) +
           ",\"png\":\"" + t.png64 + "\"}";
  }

  // One browser's stream: whatever is newer than what it has seen, newest
  // only (a slow reader skips frames; nothing queues up per reader).
  void Stream(httplib::Response& res) {
    {
      const std::lock_guard lock(mutex_);
      if (streams_ >= kMaxStreams) {
        Fail(res, 503, "too many open pages (" + std::to_string(kMaxStreams) + ")");
        return;
      }
      ++streams_;
    }
    struct Seen {
      std::uint64_t hello = 0, tiles = 0, state = 0, events = 0, fault = 0, log = 0;
      bool first = true;
    };
    auto seen = std::make_shared<Seen>();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink& sink) {
          std::string out;
          {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(10), [&] {
              return stopping_ || seen->first || helloVersion_ != seen->hello ||
                     tileVersion_ != seen->tiles || stateVersion_ != seen->state ||
                     eventSeq_ != seen->events || faultVersion_ != seen->fault ||
                     logVersion_ != seen->log;
            });
            if (stopping_) return false;
            seen->first = false;
            if (helloVersion_ != seen->hello) {
              seen->hello = helloVersion_;
              seen->tiles = 0;
              if (!hello_.empty()) out += "event: hello\ndata: " + hello_ + "\n\n";
            }
            if (tileVersion_ != seen->tiles) {
              std::string tiles;
              if (base_.version > seen->tiles) tiles += TileJson(base_);
              for (const Tile& t : tiles_) {
                if (t.version > seen->tiles && !t.png64.empty())
                  tiles += (tiles.empty() ? "" : ",") + TileJson(t);
              }
              seen->tiles = tileVersion_;
              if (!tiles.empty()) out += "event: frame\ndata: {\"tiles\":[" + tiles + "]}\n\n";
            }
            if (stateVersion_ != seen->state) {
              seen->state = stateVersion_;
              if (!state_.empty()) out += "event: state\ndata: " + state_ + "\n\n";
            }
            if (eventSeq_ != seen->events) {
              for (const auto& [seq, body] : events_) {
                if (seq > seen->events) out += "event: events\ndata: " + body + "\n\n";
              }
              seen->events = eventSeq_;
            }
            if (faultVersion_ != seen->fault) {
              seen->fault = faultVersion_;
              out +=
                  "event: fault\ndata: " + (fault_.empty() ? std::string("null") : fault_) + "\n\n";
            }
            if (logVersion_ != seen->log) {
              seen->log = logVersion_;
              std::string rows;
              for (const std::string& line : logTail_)
                rows += (rows.empty() ? "" : ",") + JsonString(line);
              out += "event: log\ndata: {\"rows\":" + std::to_string(logRows_) +
                     ",\"growing\":" + (logGrowing_ ? "true" : "false") +
                     ",\"ended\":" + (logLast_ == "End recording" ? "true" : "false") +
                     ",\"tail\":[" + rows + "]}\n\n";
            }
          }
          if (out.empty()) out = ": keep-alive\n\n";
          return sink.write(out.data(), out.size());
        },
        [this](bool) {
          const std::lock_guard lock(mutex_);
          --streams_;
        });
  }

  void Seek(int tick, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    const bool back = tick < tick_ || !fault_.empty() || pid_ <= 0;
    lock.unlock();
    if (!back) {
      if (Send("seek " + std::to_string(tick), res)) Ok(res);
      return;
    }
    // Back in time: a fresh gauge process replays the flight to that tick.
    const std::lock_guard one(lifecycle_);
    StopChild();
    StartChild(Setup(tick, false));
    Ok(res);
  }

  ChildSetup Setup(int tick, bool playing) {
    const std::lock_guard lock(mutex_);
    ChildSetup setup;
    setup.startTick = tick;
    setup.playing = playing;
    setup.holds = holds_;
    setup.failures = failures_;
    return setup;
  }

  void Restart(httplib::Response& res) {
    std::unique_lock lock(mutex_);
    if (fault_.empty() && pid_ > 0) {
      Fail(res, 409, "the gauges are running: there is nothing to restart");
      return;
    }
    const int tick = std::max(0, faultTick_);
    lock.unlock();
    const std::lock_guard one(lifecycle_);
    {
      // Another restart may have come first.
      const std::lock_guard again(mutex_);
      if (fault_.empty() && pid_ > 0) {
        Ok(res);
        return;
      }
    }
    StopChild();
    StartChild(Setup(tick, faultPlaying_));
    Ok(res);
  }

  // The gauge under panel pixel (x, y), last drawn first; -1 when none.
  int GaugeAt(int x, int y, int* gx, int* gy) {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = rects_.size(); i-- > 0;) {
      const GaugeRect& r = rects_[i];
      if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height) continue;
      *gx = static_cast<int>(std::floor((x - r.x) / r.scale));
      *gy = static_cast<int>(std::floor((y - r.y) / r.scale));
      return static_cast<int>(i);
    }
    return -1;
  }

  // A gauge and gauge pixel from the request: gauge=ID with gauge pixels, or
  // panel pixels; -1 after answering 4xx.
  int Target(const httplib::Request& req, httplib::Response& res, int* gx, int* gy) {
    const auto x = Whole(req, res, "x", -100000, 100000);
    if (!x) return -1;
    const auto y = Whole(req, res, "y", -100000, 100000);
    if (!y) return -1;
    if (req.has_param("gauge")) {
      const std::string id = req.get_param_value("gauge");
      const std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < rects_.size(); ++i) {
        if (rects_[i].id != id) continue;
        *gx = static_cast<int>(*x);
        *gy = static_cast<int>(*y);
        return static_cast<int>(i);
      }
      Fail(res, 404, "gauge \"" + id.substr(0, 60) + "\": no such gauge on this panel");
      return -1;
    }
    const int i = GaugeAt(static_cast<int>(*x), static_cast<int>(*y), gx, gy);
    if (i < 0) {
      Fail(res, 400,
           "(" + std::to_string(*x) + "," + std::to_string(*y) +
               "): outside every gauge of the panel");
    }
    return i;
  }

  void Click(const httplib::Request& req, httplib::Response& res) {
    int gx = 0, gy = 0;
    const int i = Target(req, res, &gx, &gy);
    if (i < 0) return;
    std::uint32_t event = 0x20000000;  // a left click
    if (req.has_param("held")) {
      const auto held = Whole(req, res, "held", 0, 1);
      if (!held) return;
      if (*held != 0) event = 0x00200000;  // the left button held
    }
    const auto reply = Ask("click",
                           std::to_string(i) + " " + std::to_string(gx) + " " + std::to_string(gy) +
                               " " + std::to_string(event),
                           res);
    if (!reply) return;
    const bool hit = reply->find("\"hit\":true") != std::string::npos;
    std::string id;
    {
      const std::lock_guard lock(mutex_);
      id = rects_[static_cast<std::size_t>(i)].id;
    }
    Ok(res, "{\"gauge\":" + JsonString(id) + ",\"x\":" + std::to_string(gx) +
                ",\"y\":" + std::to_string(gy) + ",\"hit\":" + (hit ? "true" : "false") + "}");
  }

  void Hover(const httplib::Request& req, httplib::Response& res) {
    int gx = 0, gy = 0;
    const auto x = Whole(req, res, "x", -100000, 100000);
    if (!x) return;
    const auto y = Whole(req, res, "y", -100000, 100000);
    if (!y) return;
    const int i = GaugeAt(static_cast<int>(*x), static_cast<int>(*y), &gx, &gy);
    if (i < 0) {
      Ok(res, "{\"gauge\":null}");
      return;
    }
    const auto reply =
        Ask("hover", std::to_string(i) + " " + std::to_string(gx) + " " + std::to_string(gy), res);
    if (!reply) return;
    std::string id;
    {
      const std::lock_guard lock(mutex_);
      id = rects_[static_cast<std::size_t>(i)].id;
    }
    // The child's answer with the gauge named: {"id":N,...} becomes
    // {"gauge":"ID","x":..,"y":..,...}.
    const auto comma = reply->find(',');
    Ok(res, "{\"gauge\":" + JsonString(id) + ",\"x\":" + std::to_string(gx) + ",\"y\":" +
                std::to_string(gy) + (comma == std::string::npos ? "}" : reply->substr(comma)));
  }

  void Hold(const httplib::Request& req, httplib::Response& res, bool hold) {
    const bool word = req.has_param("word");
    if (!word && !req.has_param("var")) {
      Fail(res, 400,
           "missing parameter \"var\" (a variable's token) or \"word\" (a HostDataBlock byte "
           "offset)");
      return;
    }
    const auto key =
        word ? Whole(req, res, "word", 0, 1020) : Whole(req, res, "var", 2, 0x7FFFFFFF);
    if (!key) return;
    if (word && *key % 4 != 0) {
      Fail(res, 400, "word: " + std::to_string(*key) + " is not a multiple of 4");
      return;
    }
    const HeldKey k{word, static_cast<std::uint32_t>(*key)};
    std::string line;
    if (hold) {
      const auto value = Number(req, res, "value");
      if (!value) return;
      char number[40];
      std::snprintf(number, sizeof number, "%.17g", *value);
      line = std::string("hold ") + (word ? "word " : "var ") + std::to_string(*key) + " " + number;
      const std::lock_guard lock(mutex_);
      holds_[k] = *value;
    } else {
      line = std::string("release ") + (word ? "word " : "var ") + std::to_string(*key);
      const std::lock_guard lock(mutex_);
      holds_.erase(k);
    }
    {
      // Holds are the server's: a stopped child takes them when restarted.
      const std::lock_guard lock(mutex_);
      if (!fault_.empty()) {
        Ok(res);
        return;
      }
    }
    if (Send(line, res)) Ok(res);
  }

  void Download(httplib::Response& res, bool csv) {
    const fs::path path = out_ / "data_log.txt";
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      Fail(res, 404, "data_log.txt: the recorder has not written a log yet");
      return;
    }
    try {
      if (csv) {
        const FlightLog log = ReadFlightLog(path.string());
        res.set_content(FlightLogCsv(log), "text/csv; charset=utf-8");
        res.set_header("Content-Disposition", "attachment; filename=\"data_log.csv\"");
      } else {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        res.set_content(text, "text/plain; charset=utf-8");
        res.set_header("Content-Disposition", "attachment; filename=\"data_log.txt\"");
      }
    } catch (const Error& e) {
      Fail(res, 409, e.what());
    }
  }

  const Scenario& scenario_;
  ServeOptions options_;
  fs::path out_;
  FaultPage* page_;
  std::mutex mutex_;
  std::mutex lifecycle_;  // one restart (or seek back) at a time
  std::condition_variable changed_;
  std::thread reader_;
  pid_t pid_ = 0;
  int fd_ = -1;
  bool ready_ = false;
  bool timedOut_ = false;
  bool expectedExit_ = false;
  bool stopping_ = false;
  bool playing_ = false;
  int streams_ = 0;
  long nextRequest_ = 0;
  std::map<long, std::string> replies_;
  std::string hello_, startError_, state_, fault_;
  std::vector<GaugeRect> rects_;
  std::uint64_t helloVersion_ = 0, tileVersion_ = 0, stateVersion_ = 0, eventSeq_ = 0,
                faultVersion_ = 0, logVersion_ = 0;
  Tile base_;
  std::vector<Tile> tiles_;
  std::deque<std::pair<std::uint64_t, std::string>> events_;
  int tick_ = 0;
  int faultTick_ = 0;
  bool faultPlaying_ = false;
  int faults_ = 0;
  std::size_t keyEvents_ = 0, soundCalls_ = 0;
  std::map<HeldKey, double> holds_;
  std::map<std::uint32_t, bool> failures_;
  std::uintmax_t logSize_ = 0, logRead_ = 0;
  std::size_t logRows_ = 0;
  std::deque<std::string> logTail_;
  std::string logLast_;
  bool logGrowing_ = false;
  std::uint32_t logChangedMs_ = 0;
};

namespace {

// What serve writes in its folder; --force removes these first.
const char* const kServeFiles[] = {"data_log.txt", "data_log.csv", "SOUND"};

fs::path PrepareFolder(const ServeOptions& o) {
  fs::path out = fs::absolute(o.outDir);
  std::error_code ec;
  if (fs::exists(out, ec) && !fs::is_directory(out, ec))
    throw Error(o.outDir + ": exists and is not a folder");
  fs::create_directories(out, ec);
  if (ec) throw Error(o.outDir + ": cannot create the output folder: " + ec.message());
  if (!fs::is_empty(out, ec)) {
    if (!o.force)
      throw Error(o.outDir +
                  ": the output folder is not empty; serve writes into a folder of its "
                  "own (give an empty or new folder, or --force to replace an earlier "
                  "run's log)");
    for (const char* name : kServeFiles) fs::remove_all(out / name, ec);
  }
  if (access(out.c_str(), W_OK) != 0)
    throw Error(o.outDir + ": cannot write in the output folder: " + std::strerror(errno));
  return out;
}

}  // namespace

int Serve(const ServeOptions& options, const volatile std::sig_atomic_t* stop) {
  const Scenario scenario = LoadScenario(options.scenario);
  std::optional<TemporaryFolder> temporary;
  fs::path out;
  if (options.outDir.empty()) {
    temporary.emplace("serve");
    out = temporary->path();
  } else {
    out = PrepareFolder(options);
  }
  ServeOptions o = options;
  o.moduleDir = fs::absolute(options.moduleDir).string();
  std::error_code ec;
  const fs::path sounds = fs::path(o.moduleDir) / "SOUND";
  if (fs::is_directory(sounds, ec)) {
    fs::create_directories(out / "SOUND", ec);
    fs::copy(sounds, out / "SOUND",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
  }
  // The gauges' working folder: the recorder's log lands here.
  const WorkingFolder working(out);
  std::signal(SIGPIPE, SIG_IGN);

  httplib::Server http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kMaxStreams + 8); };
  http.set_write_timeout(5, 0);
  http.set_read_timeout(5, 0);
  http.set_payload_max_length(64 * 1024);
  if (!http.bind_to_port(o.host, o.port))
    throw Error(o.host + ":" + std::to_string(o.port) +
                ": cannot listen there (in use, or not an address of this machine)");
  LiveServer server(scenario, o, out);
  server.Routes(http);
  server.StartChild(ChildSetup{0, !o.startPaused, 1, {}, {}});
  std::thread listener([&http] { http.listen_after_bind(); });
  if (o.host != "127.0.0.1" && o.host != "localhost" && o.host != "::1")
    std::fprintf(stderr,
                 "panelhost serve: warning: listening on %s: anyone who can reach this machine "
                 "can drive the gauges\n",
                 o.host.c_str());
  std::printf("panelhost serve: %s on http://%s:%d/ (the log goes to %s; Ctrl-C stops)\n",
              options.scenario.c_str(), o.host == "0.0.0.0" ? "127.0.0.1" : o.host.c_str(), o.port,
              out.c_str());
  std::fflush(stdout);
  std::uint32_t lastLog = 0;
  while (*stop == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Watch();
    if (NowMs() - lastLog >= 250) {
      server.PollLog();
      lastLog = NowMs();
    }
  }
  server.Shutdown();
  http.stop();
  listener.join();
  server.StopChild();
  server.PollLog();
  std::printf("%s\n", server.Summary().c_str());
  if (temporary)
    std::printf("panelhost serve: %s removed (a temporary folder; -o DIR keeps the log)\n",
                out.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace panelhost::serve

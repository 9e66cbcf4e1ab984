// The live server's gauge process: started, fed commands, read, watched for
// a call that runs too long, and reported when it dies; the recorder's log
// followed as it grows.
#include "host/serve/live_server.h"

namespace panelhost::serve {

void LiveServer::StartChild(const ChildSetup& setup) {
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
  WaitForReader();
  lock.lock();
  reading_ = true;
  lock.unlock();
  std::thread([this, fd = fds[0], pid] { Read(fd, pid); }).detach();
  changed_.notify_all();
}

void LiveServer::StopChild() {
  std::unique_lock lock(mutex_);
  if (pid_ <= 0) {
    lock.unlock();
    WaitForReader();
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
  WaitForReader();
}

void LiveServer::WaitForReader() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !reading_; });
}

void LiveServer::Watch() {
  std::unique_lock lock(mutex_);
  if (pid_ <= 0 || page_->inCall.load(std::memory_order_acquire) == 0) return;
  const std::uint32_t took = NowMs() - page_->startedMs.load();
  if (took > static_cast<std::uint32_t>(options_.timeout * 1000)) {
    timedOut_ = true;
    kill(pid_, SIGKILL);
  }
}

void LiveServer::Read(int fd, pid_t pid) {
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
  // The last touch of the server: once reading_ is false it may be gone.
  reading_ = false;
  changed_.notify_all();
}

void LiveServer::Fault(int status) {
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
              " exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  fault_ = "{\"message\":" + JsonString(message) +
           ",\"gauge\":" + JsonString(inCall || timedOut_ ? gauge : "") +
           ",\"call\":" + JsonString(inCall || timedOut_ ? call : "") +
           ",\"signal\":" + std::to_string(sig) + ",\"timeout\":" + (timedOut_ ? "true" : "false") +
           ",\"tick\":" + std::to_string(tick) + "}";
  faultTick_ = tick_;
  faultPlaying_ = playing_;
  ++faultVersion_;
  std::fprintf(stderr, "panelhost serve: fault: %s\n", message.c_str());
}

bool LiveServer::Send(const std::string& line, httplib::Response& res) {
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

std::optional<std::string> LiveServer::Ask(const std::string& verb, const std::string& rest,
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

void LiveServer::CountEvents(const std::string& body) {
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

void LiveServer::ParseRects(const std::string& hello) {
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

void LiveServer::TakeFrame(const std::string& body) {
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

ChildSetup LiveServer::Setup(int tick, bool playing) {
  const std::lock_guard lock(mutex_);
  ChildSetup setup;
  setup.startTick = tick;
  setup.playing = playing;
  setup.holds = holds_;
  setup.failures = failures_;
  return setup;
}

void LiveServer::Restart(httplib::Response& res) {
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

void LiveServer::Seek(int tick, httplib::Response& res) {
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

void LiveServer::PollLog() {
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

}  // namespace panelhost::serve

/*
 * Keeps one gauge child process running and stands between it, the board and the request threads.
 * Launch makes two pipes and starts the child with the stored setup plus a tick, the playing flag,
 * and the holds and failures set by hand. It then hands the message pipe to a detached reader
 * thread, which posts decoded messages to the board and files replies for Ask. All shared state
 * sits under mutex_, and changed_ is signalled on each message and when the reader finishes.
 * lifecycle_ lets one start, stop, restart, reload or backward seek run at a time, and an
 * unexpected exit becomes a Fault that blocks commands until the child is launched again.
 */
#include "host/serve/supervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

namespace panelhost::serve {

Supervisor::Supervisor(Board& board, std::vector<std::string> command, GaugeProcessSetup setup,
                       double timeoutSeconds)
    : board_(board),
      command_(std::move(command)),
      setup_(std::move(setup)),
      timeoutSeconds_(timeoutSeconds),
      noteMemory_(sizeof(GaugeCallNote)),
      note_(new (noteMemory_.data()) GaugeCallNote()) {
#if !defined(_WIN32)
  // A command written just as the gauge process ended fails instead of
  // ending this process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Stop waits for the reader thread, so the detached thread never touches a destroyed supervisor.
Supervisor::~Supervisor() { Stop(); }

void Supervisor::Start(bool playing) {
  const std::lock_guard one(lifecycle_);
  Launch(0, playing);
}

void Supervisor::Launch(int tick, bool playing) {
  // The commands go on one pipe, the messages come back on another.
  Pipe commands, messages;
  try {
    commands = MakePipe();
    messages = MakePipe();
  } catch (const Error& e) {
    CloseDescriptor(commands.read);
    CloseDescriptor(commands.write);
    throw Error(std::string("cannot make the pipes to the gauge process: ") + e.what());
  }
  std::unique_lock lock(mutex_);
  // Start reaches this without a prior StopLocked, so the previous reader must finish before
  // child_, toChild_ and the flags it still writes are replaced.
  WaitForReader(lock);
  // The stored setup is copied and stays untouched; tick, playing, holds and failures come from
  // the supervisor, so values set by hand carry over into every new child.
  GaugeProcessSetup setup = setup_;
  setup.startTick = tick;
  setup.playing = playing;
  setup.holds = holds_;
  setup.failures = failures_;
  std::vector<std::string> argv = command_;
  argv.emplace_back("serve");
  for (std::string& word : setup.Arguments()) argv.push_back(std::move(word));
  // Cleared before the child starts, so Watch and Ended never see a call left over from the
  // previous child.
  note_->inCall.store(0);
  std::shared_ptr<ChildProcess> child;
  try {
    child = std::make_shared<ChildProcess>(
        ChildProcess::Start({argv, {commands.read, messages.write, noteMemory_.fd()}}));
  } catch (const Error& e) {
    for (Descriptor d : {commands.read, commands.write, messages.read, messages.write})
      CloseDescriptor(d);
    throw Error(std::string("cannot start the gauge process: ") + e.what());
  }
  // The parent drops the child's ends; without closing messages.write here, the reader would never
  // see end-of-stream when the child exits.
  CloseDescriptor(commands.read);
  CloseDescriptor(messages.write);
  child_ = child;
  toChild_ = commands.write;
  timedOut_ = false;
  expectedExit_ = false;
  ready_ = false;
  startError_.clear();
  fault_.reset();
  // Set before the mutex is released, so a Stop that arrives at once already waits for this
  // reader.
  reading_ = true;
  lock.unlock();
  board_.PostFault(std::nullopt);
  // Detached: it says when it is done (reading_), and is waited for so.
  // Joining it would be the plain way, but a restart starts it from a
  // request's thread and the main thread stops it, and under qemu-i386 a
  // join across threads that way fails (EDEADLK).
  std::thread([this, in = messages.read, child] { Read(in, child); }).detach();
}

void Supervisor::Stop() {
  const std::lock_guard one(lifecycle_);
  StopLocked();
}

void Supervisor::StopLocked() {
  std::unique_lock lock(mutex_);
  if (reading_) {
    // expectedExit_ keeps the reader from reporting this exit as a fault; closing the command pipe
    // is the child's signal to end, and it is killed only if the reader hasn't finished within
    // kStopMs.
    expectedExit_ = true;
    CloseDescriptor(std::exchange(toChild_, kNoDescriptor));
    if (!changed_.wait_for(lock, std::chrono::milliseconds(kStopMs), [this] { return !reading_; }))
      child_->Kill();
  }
  // Returns at once when no reader is running; after a kill it waits for the reader to reap the
  // child.
  WaitForReader(lock);
}

void Supervisor::WaitForReader(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !reading_; });
}

void Supervisor::Watch() {
  const std::lock_guard lock(mutex_);
  // Only a call that is still in progress in a live child is timed.
  if (!reading_ || note_->inCall.load(std::memory_order_acquire) == 0) return;
  // The difference is taken modulo 2^32, so it survives the clock wrapping: started at 4294967000
  // and now 704 gives 1000 ms; with timeoutSeconds_ 2.5 the limit is 2500 ms.
  const std::uint32_t took = NowMs() - note_->startedMs.load();
  if (took > static_cast<std::uint32_t>(timeoutSeconds_ * 1000)) {
    // Set before the kill so Ended reports a timeout rather than a plain SIGKILL.
    timedOut_ = true;
    child_->Kill();
  }
}

void Supervisor::Read(Descriptor fd, const std::shared_ptr<ChildProcess>& child) {
  try {
    MessageKind kind{};
    std::string body;
    while (ReadMessage(fd, kind, body)) {
      switch (kind) {
        case MessageKind::kHello:
          board_.PostHello(Hello::Decode(body));
          {
            const std::lock_guard lock(mutex_);
            // Commands are accepted only from here on; SendLocked refuses until ready_ is true.
            ready_ = true;
          }
          break;
        case MessageKind::kStartError: {
          const std::lock_guard lock(mutex_);
          startError_ = StartError::Decode(body).message;
          break;
        }
        case MessageKind::kFrame:
          board_.PostFrame(Frame::Decode(body));
          break;
        case MessageKind::kState:
          board_.PostState(State::Decode(body));
          break;
        case MessageKind::kEvents:
          board_.PostEvents(Events::Decode(body));
          break;
        case MessageKind::kReply: {
          const Reply reply = Reply::Decode(body);
          const std::lock_guard lock(mutex_);
          // Only replies among the last 64 request ids are kept: with nextRequest_ at 100, ids 37
          // to 100 are filed and older late replies are dropped.
          if (reply.request > nextRequest_ - 64) replies_[reply.request] = reply;
          break;
        }
        default:
          throw WireError("a message of unknown kind " + std::to_string(static_cast<int>(kind)));
      }
      // Wakes Ask and any other waiter after every message, not only after replies.
      changed_.notify_all();
    }
  } catch (const WireError& e) {
    std::fprintf(stderr, "panelhost serve: the gauge process sent %s; it is stopped\n", e.what());
    // A malformed message from the child ends it; the loop's end-of-stream then follows.
    child->Kill();
  }
  // The wait for the child's end happens without mutex_, so Watch and StopLocked can still lock it
  // and kill a child that hangs.
  const ChildEnd end = child->Wait();
  std::unique_lock lock(mutex_);
  CloseDescriptor(fd);
  CloseDescriptor(std::exchange(toChild_, kNoDescriptor));
  ready_ = false;
  if (!expectedExit_) Ended(end);
  // The last touch of the supervisor: once reading_ is false it may be gone.
  reading_ = false;
  changed_.notify_all();
}

// Called with the mutex held, after the gauge process ended on its own.
void Supervisor::Ended(const ChildEnd& end) {
  // Causes are tried in order: timeout, then signal, then a start error reported by the child,
  // then the exit status. Gauge and call are named only when a call was in progress or timed out.
  const bool inCall = note_->inCall.load(std::memory_order_acquire) != 0;
  const std::string gauge = note_->Gauge();
  const std::string call = note_->Call();
  const std::string where = "gauge \"" + gauge + "\", call " + call;
  Fault fault;
  if (timedOut_) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g s", timeoutSeconds_);
    fault.message = where + ": no answer within " + limit + " (stopped with SIGKILL)";
    fault.signal = kKillSignal;
  } else if (end.signal != 0) {
    fault.signal = end.signal;
    fault.message = (inCall ? where : std::string("outside any module call")) + ": signal " +
                    std::to_string(end.signal) + " (" + end.Cause() + ")";
  } else if (!startError_.empty()) {
    fault.message = startError_;
  } else {
    // (A sanitizer that catches the fault ends the process this way too.)
    fault.message = (inCall ? where + ": the gauge process"
                            : std::string("the gauge process, outside any module call,")) +
                    " exited with status " + std::to_string(end.exitStatus);
  }
  if (inCall || timedOut_) {
    fault.gauge = gauge;
    fault.call = call;
  }
  fault.timeout = timedOut_;
  fault.tick = note_->tick.load();
  // The board's tick and playing state are saved so Restart and Reload resume where the gauges
  // stopped.
  faultTick_ = board_.tick();
  faultPlaying_ = board_.playing();
  fault_ = fault;
  board_.PostFault(fault);
  std::fprintf(stderr, "panelhost serve: fault: %s\n", fault.message.c_str());
}

std::optional<Refusal> Supervisor::SendLocked(const Command& command) {
  // Each 503 separates a fault, which needs a restart, from a child that is still starting or has
  // no reader.
  if (!reading_ || fault_ || !ready_) {
    return Refusal{503, fault_ ? "the gauges are stopped by a fault: restart them first"
                               : "the gauges are starting"};
  }
  const std::string text = command.Line() + "\n";
  // The write may not wait, so a child that isn't reading its pipe produces a refusal instead of
  // blocking this request thread while it holds mutex_.
  if (!WriteWithoutWaiting(toChild_, text))
    return Refusal{503, "the gauge process is not taking commands (busy in a module call?)"};
  return std::nullopt;
}

std::optional<Refusal> Supervisor::Send(Command command) {
  const std::lock_guard lock(mutex_);
  return SendLocked(command);
}

Supervisor::Answer Supervisor::Ask(Command command) {
  std::unique_lock lock(mutex_);
  // Ids start at 1 and are unique because they are taken under mutex_; the same id comes back in
  // the child's reply.
  const long id = ++nextRequest_;
  command.request = id;
  if (auto refused = SendLocked(command)) return {std::nullopt, *refused};
  const bool answered = changed_.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs), [&] {
    return replies_.count(id) != 0 || !reading_ || fault_;
  });
  const auto it = replies_.find(id);
  // The wait can also end early because of a fault or the end of the reader, so a missing reply is
  // checked as well as the timeout.
  if (!answered || it == replies_.end()) {
    if (fault_) return {std::nullopt, {503, "the gauges stopped: " + fault_->message}};
    return {std::nullopt, {503, "the gauge process did not answer within 3 s"}};
  }
  Answer answer{it->second, {}};
  replies_.erase(it);
  return answer;
}

std::optional<Refusal> Supervisor::Hold(VariableKey key, double value) {
  const std::lock_guard lock(mutex_);
  // Recorded before any check, so the hold reaches the next child even when this send is refused
  // or the gauges are faulted.
  holds_[key] = value;
  if (fault_) return std::nullopt;
  Command c;
  c.verb = Command::Verb::kHold;
  c.key = key;
  c.value = value;
  return SendLocked(c);
}

std::optional<Refusal> Supervisor::Release(VariableKey key) {
  const std::lock_guard lock(mutex_);
  holds_.erase(key);
  if (fault_) return std::nullopt;
  Command c;
  c.verb = Command::Verb::kRelease;
  c.key = key;
  return SendLocked(c);
}

std::optional<Refusal> Supervisor::SwitchFailure(std::uint32_t key, bool on) {
  const std::lock_guard lock(mutex_);
  failures_[key] = on;
  if (fault_) return std::nullopt;
  Command c;
  c.verb = Command::Verb::kFail;
  c.failure = key;
  c.on = on;
  return SendLocked(c);
}

std::optional<Refusal> Supervisor::Restart() {
  int tick = 0;
  bool playing = false;
  {
    const std::lock_guard lock(mutex_);
    // A quick refusal without taking lifecycle_; the check is repeated after taking it.
    if (!fault_ && reading_)
      return Refusal{409, "the gauges are running: there is nothing to restart"};
  }
  const std::lock_guard one(lifecycle_);
  {
    // Another restart may have come first.
    const std::lock_guard lock(mutex_);
    if (!fault_ && reading_) return std::nullopt;
    // Clamped to 0 and paired with the playing state saved when the fault happened.
    tick = std::max(0, faultTick_);
    playing = faultPlaying_;
  }
  StopLocked();
  Launch(tick, playing);
  return std::nullopt;
}

int Supervisor::Reload(const std::string& moduleDir) {
  const std::lock_guard one(lifecycle_);
  if (!moduleDir.empty()) setup_.moduleDir = moduleDir;
  int tick = board_.tick();
  bool playing = board_.playing();
  {
    const std::lock_guard lock(mutex_);
    // A running child resumes at the board's tick; a faulted or ended one resumes at the tick
    // saved in Ended.
    if (fault_ || !reading_) {
      tick = std::max(0, faultTick_);
      playing = faultPlaying_;
    }
  }
  StopLocked();
  Launch(tick, playing);
  return tick;
}

std::optional<Refusal> Supervisor::Seek(int tick) {
  bool back = false;
  {
    const std::lock_guard lock(mutex_);
    // Equal or later ticks go forward in the running child; earlier ticks, or a stopped child,
    // need a fresh child that replays paused to the tick.
    back = tick < board_.tick() || fault_ || !reading_;
  }
  if (!back) {
    Command c;
    c.verb = Command::Verb::kSeek;
    c.number = tick;
    return Send(c);
  }
  // Back in time: a fresh gauge process replays the flight to that tick.
  const std::lock_guard one(lifecycle_);
  StopLocked();
  Launch(tick, false);
  return std::nullopt;
}

}  // namespace panelhost::serve

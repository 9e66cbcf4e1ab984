// The supervisor: the gauge process's keeper. It starts the gauge process
// (panelhost started again, see gauge_process.h), reads its messages on a
// reader thread of its own and posts them to the board, sends it commands
// and waits for its replies, stops it, restarts it after a fault or to go
// back in time, and kills it when a module call outlives the time-out (the
// watchdog, reading the call note). It keeps what the person set by hand
// (held values, failure switches), so a new gauge process starts with them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/core/child_process.h"
#include "host/serve/board.h"
#include "host/serve/call_note.h"
#include "host/serve/gauge_process.h"

namespace panelhost::serve {

// Why a request was not carried out: an HTTP status and one line.
struct Refusal {
  int status = 503;
  std::string message;
};

class Supervisor {
 public:
  static constexpr std::uint32_t kReplyTimeoutMs = 3000;  // a click or hover answered
  static constexpr std::uint32_t kStopMs = 5000;          // a stopped gauge process ends

  // `command` starts panelhost (SelfCommand() in the server); `setup` is the
  // gauge processes' panel and folder (its tick, playing and the values by
  // hand are the supervisor's). `timeoutSeconds` is how long one module call
  // may take.
  Supervisor(Board& board, std::vector<std::string> command, GaugeProcessSetup setup,
             double timeoutSeconds);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // [main thread] Starts the first gauge process, at tick 0. Throws Error
  // when it cannot be started.
  void Start(bool playing);
  // [main thread] Ends the gauge process: its socket closes, so it kills its
  // gauges (the recorder closes its log) and exits; SIGKILL after kStopMs.
  void Stop();
  // [main thread] The watchdog: kills the gauge process when a module call
  // has run longer than the time-out.
  void Watch();

  // [http threads] A command; a refusal when there is no running gauge
  // process to take it.
  std::optional<Refusal> Send(Command command);
  // [http threads] A click or hover (its request number is given here); the
  // reply, or a refusal.
  struct Answer {
    std::optional<Reply> reply;
    Refusal refusal;
  };
  Answer Ask(Command command);
  // [http threads] Holds, releases and failure switches are kept for the
  // next gauge process too; while the gauges are stopped by a fault they are
  // only kept.
  std::optional<Refusal> Hold(VariableKey key, double value);
  std::optional<Refusal> Release(VariableKey key);
  std::optional<Refusal> SwitchFailure(std::uint32_t key, bool on);
  // [http threads] A fresh gauge process after a fault, where it stopped.
  std::optional<Refusal> Restart();
  // [main thread] A fresh gauge process with the modules as they are now
  // on disk, at the tick the gauges were at (where they stopped, after a
  // fault), playing as they were (serve --watch, after a module was rebuilt),
  // loading the modules from `moduleDir` from now on when that is given.
  // Returns the tick. Throws Error when it cannot be started.
  int Reload(const std::string& moduleDir = {});
  // [http threads] To a tick: forward by the running gauge process, back (or
  // while stopped) by a fresh one that replays the flight there, paused.
  std::optional<Refusal> Seek(int tick);

 private:
  // Starts a gauge process at `tick`, and stops it; both with lifecycle_
  // held.
  void Launch(int tick, bool playing);
  void StopLocked();
  // [reader thread]
  void Read(Descriptor fd, const std::shared_ptr<ChildProcess>& child);
  void Ended(const ChildEnd& end);
  // Waits until the reader thread of the last gauge process is done.
  void WaitForReader(std::unique_lock<std::mutex>& lock);
  std::optional<Refusal> SendLocked(const Command& command);

  Board& board_;
  const std::vector<std::string> command_;
  GaugeProcessSetup setup_;
  const double timeoutSeconds_;
  SharedMemory noteMemory_;
  GaugeCallNote* note_;

  std::mutex lifecycle_;  // one start, stop, restart or seek back at a time
  std::mutex mutex_;      // everything below
  std::condition_variable changed_;
  std::shared_ptr<ChildProcess> child_;
  Descriptor toChild_ = kNoDescriptor;  // the commands' pipe
  bool reading_ = false;                // a reader thread follows a gauge process
  bool ready_ = false;                  // the gauge process sent its hello
  bool timedOut_ = false;
  bool expectedExit_ = false;
  std::string startError_;
  std::optional<Fault> fault_;
  int faultTick_ = 0;
  bool faultPlaying_ = false;
  long nextRequest_ = 0;
  std::map<long, Reply> replies_;
  std::map<VariableKey, double> holds_;
  std::map<std::uint32_t, bool> failures_;
};

}  // namespace panelhost::serve

// The board: the live panel's newest state, versioned, and a ring of recent
// events, which each browser's stream reads at its own pace (the shape of an
// event dispatcher: writers post, readers wait for what is newer than what
// they saw). A slow reader skips to the newest pictures and state; nothing
// queues up per reader. One mutex guards it; no call blocks but Next.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/formats/log_follower.h"
#include "host/serve/wire.h"

namespace panelhost::serve {

// Why the gauges stopped on their own.
struct Fault {
  std::string message;
  std::string gauge, call;  // the call the gauge process was in, or ""
  int signal = 0;
  bool timeout = false;
  int tick = 0;
};

// serve --watch: the last module file that changed, and whether it was
// swapped in.
struct ReloadStatus {
  std::string module;  // the file's name
  std::string time;    // when it was seen, local time of day (HH:MM:SS)
  int tick = 0;        // where the gauges were
  bool reloaded = false;
  std::string finding;  // why the old module goes on, when it was not reloaded
  int reloads = 0;      // modules swapped in so far
};

class Board {
 public:
  static constexpr std::size_t kEventRing = 256;  // event batches kept for late readers
  static constexpr int kMaxStreams = 32;          // browsers streaming at once

  // [reader thread] What the gauge process sends.
  void PostHello(const Hello& hello);
  void PostFrame(const Frame& frame);
  void PostState(const State& state);
  void PostEvents(const Events& events);
  // [reader thread, http threads] Why the gauges stopped, or nullopt when
  // they run again.
  void PostFault(const std::optional<Fault>& fault);
  // [main thread]
  void PostLog(const LogStatus& log);
  void PostReload(const ReloadStatus& reload);
  // Ends every stream.
  void Stop();

  // [http threads] A stream's place: the versions it has seen.
  struct Seen {
    std::uint64_t hello = 0, tiles = 0, state = 0, events = 0, fault = 0, log = 0, reload = 0;
    bool first = true;
  };
  // What is newer than a stream's place.
  struct News {
    std::optional<Hello> hello;
    std::vector<Tile> tiles;
    std::optional<State> state;
    std::vector<Events> events;
    bool faultChanged = false;
    std::optional<Fault> fault;
    std::optional<LogStatus> log;
    std::optional<ReloadStatus> reload;
  };
  // Takes a stream slot; false when kMaxStreams are open.
  bool OpenStream();
  void CloseStream();
  // Waits up to `wait` for news since `seen` and moves `seen` past it; the
  // news may be empty (the wait ran out). nullopt once the board stopped.
  std::optional<News> Next(Seen& seen, std::chrono::milliseconds wait);

  // [any thread] The newest of each.
  std::optional<Hello> hello() const;
  int tick() const;
  bool playing() const;
  std::optional<State> state() const;
  std::optional<Fault> fault() const;
  // Key events and sound calls posted so far, and faults.
  struct Counts {
    std::size_t keyEvents = 0, soundCalls = 0;
    std::size_t playsWithoutDevice = 0;  // plays that failed for want of an audio device
    int faults = 0;
    std::size_t logRows = 0;
  };
  Counts counts() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  int streams_ = 0;
  std::optional<Hello> hello_;
  std::uint64_t helloVersion_ = 0, tileVersion_ = 0, stateVersion_ = 0, eventSeq_ = 0,
                faultVersion_ = 0, logVersion_ = 0, reloadVersion_ = 0;
  // The newest whole panel, then the changed rectangles drawn on it since, in
  // order (less those inside a later one), each stamped with the tile
  // version it came in. The gauge process sends the whole panel again before
  // the rectangles outweigh it a few times over.
  std::optional<std::pair<std::uint64_t, Tile>> base_;
  std::vector<std::pair<std::uint64_t, Tile>> tiles_;
  std::optional<State> state_;
  std::deque<std::pair<std::uint64_t, Events>> events_;
  std::optional<Fault> fault_;
  LogStatus log_;
  ReloadStatus reload_;
  Counts counts_;
};

}  // namespace panelhost::serve

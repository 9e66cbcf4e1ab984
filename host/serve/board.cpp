/*
 * Keeps the newest of each kind of message from the gauge process under one mutex, each with a
 * version counter that every post bumps, and wakes every waiting stream through one condition
 * variable once the lock is released. A stream carries a Seen of the versions it has sent; Next
 * waits until any counter differs from it, copies out only what is newer and moves Seen up to the
 * current versions. Pictures are kept as the last whole panel plus the rectangles drawn since,
 * events as a bounded ring of numbered batches. After Stop, every Next returns nullopt.
 */
#include "host/serve/board.h"

#include "host/core/host.h"

namespace panelhost::serve {

void Board::PostHello(const Hello& hello) {
  {
    const std::lock_guard lock(mutex_);
    hello_ = hello;
    ++helloVersion_;
  }
  // Notifying after the lock is released spares woken readers from blocking at once on the mutex.
  changed_.notify_all();
}

void Board::PostFrame(const Frame& frame) {
  {
    const std::lock_guard lock(mutex_);
    for (const Tile& t : frame.tiles) {
      // Each tile gets its own version, so a frame of three rectangles moves tileVersion_ up by
      // three.
      const std::uint64_t version = ++tileVersion_;
      if (t.index == Tile::kWholePanel) {
        // A whole panel covers every earlier rectangle, so they are all dropped.
        tiles_.clear();
        base_.emplace(version, t);
      } else {
        // A rectangle inside a later one is of no more use to anyone.
        std::erase_if(tiles_, [&t](const auto& old) {
          const Tile& o = old.second;
          // Containment test: an old rectangle at (10,10) sized 5x5 lies inside a new one at (0,0)
          // sized 20x20 and is erased.
          return o.x >= t.x && o.y >= t.y && o.x + o.width <= t.x + t.width &&
                 o.y + o.height <= t.y + t.height;
        });
        tiles_.emplace_back(version, t);
      }
    }
  }
  changed_.notify_all();
}

void Board::PostState(const State& state) {
  {
    const std::lock_guard lock(mutex_);
    state_ = state;
    ++stateVersion_;
  }
  changed_.notify_all();
}

void Board::PostEvents(const Events& events) {
  {
    const std::lock_guard lock(mutex_);
    events_.emplace_back(++eventSeq_, events);
    // Only the newest kEventRing batches stay; a reader further behind than that never gets the
    // oldest ones.
    if (events_.size() > kEventRing) events_.pop_front();
    counts_.keyEvents += events.keys.size();
    counts_.soundCalls += events.sounds.size();
    for (const SoundEvent& s : events.sounds)
      counts_.playsWithoutDevice +=
          FailedForWantOfDevice({s.operation, 0, s.path, s.result}) ? 1 : 0;
  }
  changed_.notify_all();
}

void Board::PostFault(const std::optional<Fault>& fault) {
  {
    const std::lock_guard lock(mutex_);
    fault_ = fault;
    // A cleared fault (nullopt) bumps the version but not the fault count.
    if (fault) ++counts_.faults;
    ++faultVersion_;
  }
  changed_.notify_all();
}

void Board::PostLog(const LogStatus& log) {
  {
    const std::lock_guard lock(mutex_);
    log_ = log;
    counts_.logRows = log.rows;
    ++logVersion_;
  }
  changed_.notify_all();
}

void Board::PostReload(const ReloadStatus& reload) {
  {
    const std::lock_guard lock(mutex_);
    reload_ = reload;
    ++reloadVersion_;
  }
  changed_.notify_all();
}

void Board::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool Board::OpenStream() {
  const std::lock_guard lock(mutex_);
  // A false return means the caller must not call CloseStream, which only undoes a successful
  // OpenStream.
  if (streams_ >= kMaxStreams) return false;
  ++streams_;
  return true;
}

void Board::CloseStream() {
  const std::lock_guard lock(mutex_);
  --streams_;
}

std::optional<Board::News> Board::Next(Seen& seen, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // seen.first makes a stream's first call return at once, with everything the board holds.
  changed_.wait_for(lock, wait, [&] {
    return stopped_ || seen.first || helloVersion_ != seen.hello || tileVersion_ != seen.tiles ||
           stateVersion_ != seen.state || eventSeq_ != seen.events || faultVersion_ != seen.fault ||
           logVersion_ != seen.log || reloadVersion_ != seen.reload;
  });
  if (stopped_) return std::nullopt;
  seen.first = false;
  News news;
  if (helloVersion_ != seen.hello) {
    seen.hello = helloVersion_;
    // Resetting to 0 makes every tile newer than the stream's place, so the whole picture goes
    // again.
    seen.tiles = 0;  // a new panel: every picture again
    news.hello = hello_;
  }
  if (tileVersion_ != seen.tiles) {
    // The base goes first, so the rectangles that follow draw on top of it in posting order.
    if (base_ && base_->first > seen.tiles) news.tiles.push_back(base_->second);
    for (const auto& [version, tile] : tiles_) {
      // A tile with no PNG bytes has nothing to draw and is skipped.
      if (version > seen.tiles && !tile.png.empty()) news.tiles.push_back(tile);
    }
    seen.tiles = tileVersion_;
  }
  if (stateVersion_ != seen.state) {
    seen.state = stateVersion_;
    news.state = state_;
  }
  if (eventSeq_ != seen.events) {
    for (const auto& [seq, events] : events_) {
      if (seq > seen.events) news.events.push_back(events);
    }
    // The reader jumps to the newest sequence number, even if the ring had already dropped some
    // batches it never saw.
    seen.events = eventSeq_;
  }
  if (faultVersion_ != seen.fault) {
    seen.fault = faultVersion_;
    // faultChanged lets a reader tell a cleared fault, where fault is nullopt, from no news about
    // faults.
    news.faultChanged = true;
    news.fault = fault_;
  }
  if (logVersion_ != seen.log) {
    seen.log = logVersion_;
    news.log = log_;
  }
  if (reloadVersion_ != seen.reload) {
    seen.reload = reloadVersion_;
    news.reload = reload_;
  }
  return news;
}

std::optional<Hello> Board::hello() const {
  const std::lock_guard lock(mutex_);
  return hello_;
}

int Board::tick() const {
  const std::lock_guard lock(mutex_);
  // Before any state has been posted, the tick is 0.
  return state_ ? state_->tick : 0;
}

std::optional<State> Board::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

bool Board::playing() const {
  const std::lock_guard lock(mutex_);
  return state_ && state_->playing;
}

std::optional<Fault> Board::fault() const {
  const std::lock_guard lock(mutex_);
  return fault_;
}

Board::Counts Board::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace panelhost::serve

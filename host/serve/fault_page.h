// The page of memory the server shares with its gauge child: before each
// call into a module the child writes which gauge and which call, and when
// the call began, so that after a crash or a time-out the server can say
// where the child was. Mapped before the fork; plain words, no locks.
#pragma once

#include <atomic>
#include <cstdint>

namespace panelhost::serve {

struct FaultPage {
  static constexpr int kTextBytes = 96;
  // 1 while a module call is running; the texts are complete before it is set.
  std::atomic<std::uint32_t> inCall{0};
  // Milliseconds on the monotonic clock (low 32 bits) when the call began.
  std::atomic<std::uint32_t> startedMs{0};
  std::atomic<std::int32_t> tick{0};
  char gauge[kTextBytes] = {};
  char call[kTextBytes] = {};
};

// The monotonic clock in milliseconds, low 32 bits (wraps after 49 days; only
// differences are used).
std::uint32_t NowMs();

// Maps a zeroed FaultPage shared with children forked afterwards; throws
// Error when it cannot.
FaultPage* MapFaultPage();

}  // namespace panelhost::serve

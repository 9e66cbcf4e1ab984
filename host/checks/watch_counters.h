// The counters behind host/checks/watch.h, shared by watch.cpp (arming and
// reading them) and each platform's way of reaching them from module code
// (watch_linux.cpp, watch_windows.cpp).
#pragma once

#include <atomic>
#include <cstdint>

namespace panelhost::watch::counters {

extern std::atomic<bool> armed;
extern std::atomic<std::uint32_t> allocations;
extern std::atomic<std::uint32_t> opens;
extern std::atomic<std::uint32_t> closes;

// Adds one to `counter` while armed.
inline void Count(std::atomic<std::uint32_t>& counter) {
  if (armed.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace panelhost::watch::counters

// Arming and reading the counters of host/checks/watch.h; how module code
// reaches them is each platform's (watch_linux.cpp, watch_windows.cpp).
#include "host/checks/watch.h"

#include <cstddef>

#include "host/checks/watch_counters.h"

namespace panelhost::watch {

namespace counters {
std::atomic<bool> armed{false};
std::atomic<std::uint32_t> allocations{0};
std::atomic<std::uint32_t> opens{0};
std::atomic<std::uint32_t> closes{0};
}  // namespace counters

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer owns malloc; it reports every allocation through this hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
namespace {
void OnMalloc(const volatile void*, std::size_t) { counters::Count(counters::allocations); }
void OnFree(const volatile void*) {}
}  // namespace
#endif

void Arm() {
#if defined(__SANITIZE_ADDRESS__)
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  (void)hooked;
#endif
  counters::allocations = 0;
  counters::opens = 0;
  counters::closes = 0;
  counters::armed = true;
}

Counts Disarm() {
  counters::armed = false;
  return {counters::allocations.load(), counters::opens.load(), counters::closes.load()};
}

Paused::Paused() : wasArmed_(counters::armed.exchange(false)) {}
Paused::~Paused() { counters::armed = wasArmed_; }

}  // namespace panelhost::watch

// The call note: memory the server shares with its gauge process, where the
// gauge process writes which gauge and which call it is in, and when that
// call began, before each call into a module. After a crash or a hang the
// supervisor reads it to say where the gauges were; its watchdog reads it to
// time the call. Plain words, no locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/play/panel.h"

namespace panelhost::serve {

struct GaugeCallNote {
  static constexpr int kTextBytes = 96;
  // 1 while a module call is running; the texts are complete before it is set.
  std::atomic<std::uint32_t> inCall{0};
  // Milliseconds on the monotonic clock (low 32 bits) when the call began.
  std::atomic<std::uint32_t> startedMs{0};
  std::atomic<std::int32_t> tick{0};
  char gauge[kTextBytes] = {};
  char call[kTextBytes] = {};

  std::string Gauge() const;
  std::string Call() const;
};

// [gauge process] Writes each call of the panel into the note.
class NoteObserver final : public CallObserver {
 public:
  explicit NoteObserver(GaugeCallNote& note) : note_(note) {}
  void Entering(const std::string& gauge, std::string_view call, int tick) override;
  void Left() override;

 private:
  GaugeCallNote& note_;
};

}  // namespace panelhost::serve

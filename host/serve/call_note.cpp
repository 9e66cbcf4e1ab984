/*
 * Fills the shared call note as module calls begin and end, and reads its fixed-size texts back as
 * strings, with strnlen so that a full, unterminated field still reads.
 */
#include "host/serve/call_note.h"

#include <cstdio>
#include <cstring>

#include "host/core/child_process.h"

namespace panelhost::serve {

std::string GaugeCallNote::Gauge() const { return {gauge, strnlen(gauge, sizeof gauge)}; }
std::string GaugeCallNote::Call() const { return {call, strnlen(call, sizeof call)}; }

void NoteObserver::Entering(const std::string& gauge, std::string_view call, int tick) {
  std::snprintf(note_.gauge, sizeof note_.gauge, "%s", gauge.c_str());
  // A string_view need not end in NUL, so its length bounds the copy; longer texts are cut to 95
  // bytes.
  std::snprintf(note_.call, sizeof note_.call, "%.*s", static_cast<int>(call.size()), call.data());
  note_.tick.store(tick, std::memory_order_relaxed);
  note_.startedMs.store(NowMs(), std::memory_order_relaxed);
  // The release store makes the texts and times visible before inCall reads 1.
  note_.inCall.store(1, std::memory_order_release);
}

void NoteObserver::Left() { note_.inCall.store(0, std::memory_order_release); }

}  // namespace panelhost::serve

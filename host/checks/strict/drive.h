// The drive the value-watching checks share: every gauge of the module
// through install, a frame, every value callback under every hostile input,
// every click handler (each followed by the callbacks again in the state it
// left) and kill, with what is watched after each call chosen per check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/checks/strict/check.h"

namespace panelhost::strict {

// What a drive of the module watches.
struct Watching {
  bool texts = false;
  bool records = false;
  bool allocations = false;
  bool files = false;
};

struct DriveTotals {
  std::size_t gauges = 0;
  std::size_t callbacks = 0;
  std::size_t calls = 0;
  std::size_t handlers = 0;
  std::size_t steps = 0;
  std::uint32_t handlerOpens = 0;  // files the click handlers opened and closed
  std::uint32_t handlerCloses = 0;
};

DriveTotals Drive(Module& module, const StrictOptions& options, const Watching& watching,
                  Report& report);

}  // namespace panelhost::strict

// callbacks.no-allocation: a value callback allocates nothing.
#include "host/checks/strict/check.h"
#include "host/checks/strict/drive.h"
#include "host/checks/watch.h"

namespace panelhost::strict {

namespace {

// Pass is called whatever the drive found; the drive reports any allocation into report itself.
void NoAllocation(Module& module, const StrictOptions& options, Report& report) {
  // Only allocations are watched, and Harness::CallValue arms counting around the callback call
  // alone.
  const DriveTotals t = Drive(module, options, {.allocations = true}, report);
  report.Pass(std::to_string(t.calls) + " calls of " + std::to_string(t.callbacks) +
              " value callbacks: no heap allocation in any");
}

}  // namespace

// extern gives the const row external linkage for the list in registry.cpp.
extern const StrictCheck kNoAllocation{
    "callbacks.no-allocation", "no heap allocation inside a value callback",
    "the calls of the hostile drive, with allocations counted inside the callback only",
    NoAllocation};

}  // namespace panelhost::strict

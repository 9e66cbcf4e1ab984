// hostile.values: every value callback under hostile inputs keeps its text
// within its character count.
#include "host/checks/strict/check.h"
#include "host/checks/strict/drive.h"
#include "host/checks/strict/inputs.h"

namespace panelhost::strict {

namespace {

// Pass is called whatever the drive found; report is handed to the drive so it can record its own
// failures.
void HostileValues(Module& module, const StrictOptions& options, Report& report) {
  // Only texts are watched, so the drive looks at each string buffer after the value calls.
  const DriveTotals t = Drive(module, options, {.texts = true}, report);
  report.Pass(std::to_string(t.calls) + " calls of " + std::to_string(t.callbacks) +
              " value callbacks in " + std::to_string(t.gauges) + " gauge(s), " +
              InputsSummary(options) + ": every text NUL-terminated within its character count");
}

}  // namespace

extern const StrictCheck kHostileValues{
    "hostile.values",
    "every value callback survives hostile inputs and leaves every text NUL-terminated within "
    "its character count",
    "NaN, +-inf, +-0, subnormals, +-1e300, the 32-bit limits and beyond, and seeded random "
    "values, in each source variable, each variable looked up and every HostDataBlock word",
    HostileValues};

}  // namespace panelhost::strict

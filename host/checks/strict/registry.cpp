// The strict checks, in the order they run: one line each. A check's row
// (name, description, what it tries, its function) is in its own file.
#include "host/checks/strict/check.h"

#define PANELHOST_STRICT_CHECKS(X) \
  X(kHostileValues)                \
  X(kRecordsUntouched)             \
  X(kNoAllocation)                 \
  X(kNoFileIo)                     \
  X(kCycles)                       \
  X(kTwoInstances)                 \
  X(kServiceOrder)                 \
  X(kClicksBeforeUpdate)           \
  X(kClickCycles)

namespace panelhost::strict {

#define PANELHOST_DECLARE_CHECK(row) extern const StrictCheck row;
PANELHOST_STRICT_CHECKS(PANELHOST_DECLARE_CHECK)
#undef PANELHOST_DECLARE_CHECK

namespace {
#define PANELHOST_CHECK_ADDRESS(row) &row,
constexpr const StrictCheck* kAll[] = {PANELHOST_STRICT_CHECKS(PANELHOST_CHECK_ADDRESS)};
#undef PANELHOST_CHECK_ADDRESS
}  // namespace

std::span<const StrictCheck* const> StrictChecks() { return kAll; }

}  // namespace panelhost::strict

// records.untouched: module code leaves its records as loaded, but for
// texts, text colours and the fields the host fills.
#include "host/checks/strict/check.h"
#include "host/checks/strict/drive.h"
#include "host/checks/strict/snapshot.h"

namespace panelhost::strict {

namespace {

void RecordsUntouched(Module& module, const StrictOptions& options, Report& report) {
  // The probe is taken before any routine runs; here it serves the record count in the pass text.
  Snapshot probe(module);
  probe.TakeAll();
  // Records are watched, so the drive compares after each call and reports any changed field
  // itself.
  const DriveTotals t = Drive(module, options, {.records = true}, report);
  // The step, call and handler counts come from the drive's totals.
  report.Pass(std::to_string(probe.count()) +
              " records compared with their loaded bytes after each of " + std::to_string(t.steps) +
              " routines, callbacks (" + std::to_string(t.calls) + " value calls) and " +
              std::to_string(t.handlers) +
              " click handlers: unchanged but for texts, text colours and "
              "host-filled fields");
}

}  // namespace

// extern gives the const row external linkage for the list in registry.cpp.
extern const StrictCheck kRecordsUntouched{
    "records.untouched",
    "after every routine, callback and handler the module's records are byte for byte as "
    "loaded, but for text, text colour and the host-filled fields",
    "every byte of every record compared after each call of the hostile drive", RecordsUntouched};

}  // namespace panelhost::strict

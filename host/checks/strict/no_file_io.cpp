// callbacks.no-file-io: a value callback opens and closes no file.
#include "host/checks/strict/check.h"
#include "host/checks/strict/drive.h"
#include "host/checks/watch.h"

namespace panelhost::strict {

namespace {

// The handlers' opens and closes come from the drive's totals and appear in the pass text only as
// counts.
void NoFileIo(Module& module, const StrictOptions& options, Report& report) {
  // Only files are watched, so a value callback that opens or closes a file is failed by the
  // drive.
  const DriveTotals t = Drive(module, options, {.files = true}, report);
  report.Pass(std::to_string(t.calls) + " calls of " + std::to_string(t.callbacks) +
              " value callbacks: no file opened or closed in any (the " +
              std::to_string(t.handlers) + " click handlers opened " +
              std::to_string(t.handlerOpens) + " and closed " + std::to_string(t.handlerCloses) +
              ")");
}

}  // namespace

// extern gives the const row external linkage for the list in registry.cpp.
extern const StrictCheck kNoFileIo{
    "callbacks.no-file-io", "no file opened or closed inside a value callback",
    "the calls of the hostile drive, with file opens and closes counted inside the callback "
    "only (the click handlers' are counted, not failed)",
    NoFileIo};

}  // namespace panelhost::strict

// Running one check's body where a crash cannot take panelhost down: on
// Linux in a forked child process, in a fresh empty working folder, its
// findings passed back through a pipe and the call it is making noted in
// memory shared with the parent, so that a crash, a sanitizer stop or a hang
// becomes a "crash" finding naming that call; elsewhere (or with --in-process)
// in this process, still in a fresh working folder.
#pragma once

#include <functional>
#include <string>

#include "host/checks/strict.h"

namespace panelhost {

using Sink = std::function<void(const Finding&)>;
// What one check does: loads its module afresh and passes on its findings.
using Body = std::function<void(const Sink&)>;

// The call the running check is making, for a crash to name.
struct CallNote {
  char gauge[96];
  char record[160];
  char field[64];
  char call[256];
};

// Notes the call about to be made (nothing when no check is running).
void Note(const std::string& gaugeName, const std::string& record, const std::string& field,
          const std::string& call);
// The running check's note, or null outside a check.
const CallNote* CurrentNote();

// Runs the body isolated as `options` says; a body that cannot be started or
// does not finish ends in a finding of `check`.
void RunBody(const std::string& check, const StrictOptions& options, const Body& body,
             const Sink& sink);

}  // namespace panelhost

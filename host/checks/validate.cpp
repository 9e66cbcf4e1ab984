// Plain validate: the record rules (host/checks/records/), run over a loaded
// module without calling into it, but for a version-610 gauge's install and
// kill routines, whose mouse list only shows at run time.
#include "host/checks/validate.h"

#include "host/checks/records/checker.h"

namespace panelhost {

std::vector<Finding> Validate(Module& module) { return records::Checker(module).Run(); }

}  // namespace panelhost

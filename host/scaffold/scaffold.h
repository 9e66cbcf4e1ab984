// scaffold/ (what `panelhost new` writes; uses core).
//
// A new gauge project of one kind, ready to build against the gauge SDK:
// CMakeLists.txt, NAME.cpp holding the records as tables, art/<id>.png and
// NAME.scn, a scenario that plays it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace panelhost::scaffold {

// The kinds of gauge a project can start from: "needle", "readout", "switch".
const std::vector<std::string>& Kinds();

// Writes the project of gauge `name` (a C identifier, at most 64
// characters: it names the module, its gauge and its files) into `folder`,
// which must not exist yet. Everything is written into a temporary folder
// beside it first and renamed into place when complete, so a failure leaves
// nothing behind. Returns the files written, relative to `folder`. Throws
// Error naming the problem (a bad name or kind, an existing folder).
std::vector<std::string> WriteProject(const std::string& name, const std::string& kind,
                                      const std::filesystem::path& folder);

}  // namespace panelhost::scaffold

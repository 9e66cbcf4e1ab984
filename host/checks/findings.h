// The findings' two writers: text, one line per finding as validate prints
// it (findings_text.cpp), and one JSON document for machines
// (findings_json.cpp). Both read the same Finding and ModuleReport.
#pragma once

#include <cstdio>
#include <string>

#include "host/checks/strict.h"

namespace panelhost {

// Whether the file was a library that is no gauge module (a note, not a failure).
bool NotAGaugeModule(const ModuleReport& r);

// The module's findings, one line each, then its verdict line.
void PrintText(const ModuleReport& r, std::FILE* out);

}  // namespace panelhost

// The module's records field by field, as records.untouched compares them:
// each field's place and size taken from the record's own definition
// (framework/records.h, offsetof), its name as the findings give it, and
// whether the host (or, for a string's text colour, the module's callback)
// may change it. Bytes no field names are words, "word at offset N".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/records.h"

namespace panelhost::strict {

struct Field {
  std::uint32_t offset;
  std::uint32_t size;
  std::string name;
  bool mayChange;
};
using Layout = std::vector<Field>;  // in ascending offset order

Layout ImportTableLayout(std::uint32_t entries);  // entries read, the end entry included
Layout LinkageLayout(std::uint32_t gauges);       // the gauge list with its null end
Layout GaugeHeaderLayout(bool v610);
Layout ElementLayout(const gauge::ElementHeader* e, bool v610, bool isRoot);
Layout PointerListLayout(std::uint32_t entries);  // "entry 0", "entry 1", ...
Layout FailureListLayout(std::uint32_t entries);
Layout CalibrationLayout(std::uint32_t points);
Layout MouseListLayout(std::uint32_t records);

// The bytes a layout covers.
std::uint32_t RecordSize(const Layout& layout);

}  // namespace panelhost::strict

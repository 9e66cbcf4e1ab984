// The walk over a module's records that the record rules and the strict
// checks share: the ImportTable's entries, a gauge's elements in the order
// the host visits them, a mouse list's records, and what each element kind
// holds (source variables, a value callback). Every list is read only as far
// as it lies inside the module and within its longest sound length; whether
// it ended there is told, so the record rules can report a list without end.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "framework/records.h"
#include "host/core/host.h"

namespace panelhost::walk {

inline constexpr std::size_t kMaxImports = 16;
inline constexpr std::size_t kMaxChildren = 1000;
inline constexpr std::size_t kMaxMouseRecords = 1000;

// The ImportTable's entries inside the module, up to and with the end entry
// (id 0); it ended when the last one is that entry.
std::span<gauge::ImportEntry> ImportEntries(const Module& module);
bool Ended(std::span<const gauge::ImportEntry> entries);

// A gauge's elements as the host walks them: the root, then its children in
// list order. The root must lie inside the module; the children's addresses
// are as listed (a record rule checks each).
struct Elements {
  std::vector<gauge::ElementHeader*> all;
  bool childrenEnded = true;  // the child list ends with null, inside the module
};
Elements ElementsOf(const Module& module, const gauge::GaugeHeaderBase* header);

// How the findings name an element: "root element" (index 0), or
// "child 3 (string at 76,17)".
std::string ElementName(const gauge::ElementHeader* e, std::size_t index);

// A mouse list's records inside the module, up to and with its end record.
std::span<gauge::MouseArea> MouseRecords(const Module& module, gauge::MouseArea* list);
bool Ended(std::span<const gauge::MouseArea> records);

// The click areas (with a handler) of a mouse list, in list order.
std::vector<const gauge::MouseArea*> ClickAreas(const Module& module, gauge::MouseArea* list);

// The HostVariable records an element holds, and whether it has a value callback.
std::vector<gauge::HostVariable*> VariablesOf(gauge::ElementHeader* e, bool v610);
bool HasCallback(const gauge::ElementHeader* e, bool v610);

}  // namespace panelhost::walk

// What the host knows of a module's records, in one place: the walk over them
// that the host's update, the record rules, the strict checks and describe
// share (the ImportTable's entries, a gauge's elements, a mouse list's
// records, an element's failure list), the bounds every walk keeps, and what
// each element kind holds (its source variables, its value callback and how
// it is called).
//
// The walks for the checks read a list only as far as it lies inside the
// module and within its bound, and tell whether it ended there, so the record
// rules can report a list without end. The host's own walks (update, failure
// keys) trust records that passed those rules and keep only the bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/records.h"
#include "host/core/host.h"

namespace panelhost::walk {

inline constexpr std::size_t kMaxImports = 16;
inline constexpr std::size_t kMaxChildren = 1000;
inline constexpr std::size_t kMaxMouseRecords = 1000;
// A failure list ends with its {0, 0} entry within this many entries.
inline constexpr std::size_t kMaxFailures = 64;
// How deep a tree of elements the host follows (the records allow children
// on the root only; a deeper tree is followed this far).
inline constexpr int kMaxDepth = 8;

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

// An element's children in list order (none when it has no list), at most
// kMaxChildren.
std::span<gauge::ElementHeader* const> Children(const gauge::ElementHeader& e);

// How the findings name an element: "root element" (index 0), or
// "child 3 (string at 76,17)".
std::string ElementName(const gauge::ElementHeader* e, std::size_t index);

// An element's failure bindings, up to (without) the end entry, at most
// kMaxFailures - 1 of them.
std::span<const gauge::FailureBinding> FailureBindings(const gauge::ElementHeader& e);

// Adds every failure key bound in the element's tree (the element, then its
// children depth first, kMaxDepth deep) to `keys`, in order, each once.
void CollectFailureKeys(const gauge::ElementHeader* e, std::vector<std::uint32_t>& keys);

// A mouse list's records inside the module, up to and with its end record.
std::span<gauge::MouseArea> MouseRecords(const Module& module, gauge::MouseArea* list);
bool Ended(std::span<const gauge::MouseArea> records);

// The first click area of a mouse list whose box holds gauge pixel (x, y):
// with `event` 0 whatever its mask and handler (what lies under the mouse),
// else one with a handler whose mask has the event's bit (what a click
// there calls). `helpId`, when given, gets the help id of the parent area
// around it. Null when none; kMaxMouseRecords at most are read.
const gauge::MouseArea* ClickAreaAt(const gauge::MouseArea* list, int x, int y, std::uint32_t event,
                                    std::uint32_t* helpId = nullptr);

// The click areas (with a handler) of a mouse list, in list order.
std::vector<const gauge::MouseArea*> ClickAreas(const Module& module, gauge::MouseArea* list);

// The HostVariable records an element of each kind holds, in record order
// (a needle and an icon one, a string three, a slider its x and y); none for
// an image or an unknown kind. Held in place: no allocation.
class Sources {
 public:
  Sources() = default;
  Sources(std::initializer_list<gauge::HostVariable*> list);
  gauge::HostVariable* const* begin() const { return items_.data(); }
  gauge::HostVariable* const* end() const { return items_.data() + count_; }
  std::size_t size() const { return count_; }

 private:
  std::array<gauge::HostVariable*, 3> items_{};
  std::size_t count_ = 0;
};
Sources SourcesOf(gauge::ElementHeader* e, bool v610);

// Whether an element has a value callback.
bool HasCallback(const gauge::ElementHeader* e, bool v610);

// The element's value as the host's update takes it: its value callback's
// result when it has one (a version-610 needle's gets its source variable,
// the others the element), else its source variable's value (a slider's: its
// y variable). The sources must be refreshed first; 0 for a kind without a
// value.
double CallValue(gauge::ElementHeader* e, bool v610);

}  // namespace panelhost::walk

/*
 * Reads a module's lists by bounded walks. Each walk stops at the list's end marker, at the edge
 * of the module, or at a maximum count, and keeps the end entry when it is reached. The Ended
 * overloads tell whether the last entry read was that end marker, so a list cut short by the
 * module's edge or the cap shows as unended. ElementsOf and ClickAreas build on these walks.
 * VariablesOf and HasCallback choose fields by element kind and gauge version.
 */
#include "host/checks/walk.h"

#include "host/core/names.h"

namespace panelhost::walk {

// n includes the end entry. For example, three entries followed by id 0 give n = 4 and Ended is
// true. Sixteen entries with no 0 give n = 16 and Ended is false. A table whose first entry lies
// outside the module gives an empty span.
std::span<gauge::ImportEntry> ImportEntries(const Module& module) {
  gauge::ImportEntry* first = module.importTable();
  std::size_t n = 0;
  while (n < kMaxImports && module.Contains(&first[n], sizeof first[n])) {
    if (first[n++].id == 0) break;
  }
  return {first, n};
}

bool Ended(std::span<const gauge::ImportEntry> entries) {
  return !entries.empty() && entries.back().id == 0;
}

Elements ElementsOf(const Module& module, const gauge::GaugeHeaderBase* header) {
  Elements out;
  // The root is read without checks, so header->elements[0] must point inside the module.
  gauge::ElementHeader* root = header->elements[0];
  out.all.push_back(root);
  if (root->children == nullptr) return out;
  // The null that ends the list is not added to all. childrenEnded becomes false only if the cap
  // of 1000 or the module's edge is reached first.
  for (std::size_t i = 0;; ++i) {
    // The list's entries are pointers: their size is what is read.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    if (i == kMaxChildren || !module.Contains(&root->children[i], sizeof root->children[i])) {
      out.childrenEnded = false;
      break;
    }
    if (root->children[i] == nullptr) break;
    out.all.push_back(root->children[i]);
  }
  return out;
}

std::string ElementName(const gauge::ElementHeader* e, std::size_t index) {
  if (index == 0) return "root element";
  return "child " + std::to_string(index) + " (" + KindName(e->kind) + " at " +
         std::to_string(e->x) + "," + std::to_string(e->y) + ")";
}

std::span<gauge::MouseArea> MouseRecords(const Module& module, gauge::MouseArea* list) {
  std::size_t n = 0;
  while (n < kMaxMouseRecords && module.Contains(&list[n], sizeof list[n])) {
    // Like the import walk, the end record is counted, so n is one more than the number of records
    // before it.
    if (list[n++].kind == gauge::kMouseEndOfList) break;
  }
  return {list, n};
}

bool Ended(std::span<const gauge::MouseArea> records) {
  return !records.empty() && records.back().kind == gauge::kMouseEndOfList;
}

std::vector<const gauge::MouseArea*> ClickAreas(const Module& module, gauge::MouseArea* list) {
  std::vector<const gauge::MouseArea*> out;
  if (list == nullptr) return out;
  for (const gauge::MouseArea& a : MouseRecords(module, list)) {
    // Records of other kinds, and click areas without a handler, are dropped.
    if (a.kind == gauge::kMouseClickArea && a.handler != nullptr) out.push_back(&a);
  }
  return out;
}

std::vector<gauge::HostVariable*> VariablesOf(gauge::ElementHeader* e, bool v610) {
  switch (e->kind) {
    case gauge::kNeedle:
      // Needle is the only kind whose version-610 layout is read separately; the other kinds use
      // the 700 layout for both versions.
      if (v610) return {&reinterpret_cast<gauge::NeedleElement610*>(e)->source};
      return {&reinterpret_cast<gauge::NeedleElement700*>(e)->source};
    case gauge::kString: {
      auto* s = reinterpret_cast<gauge::StringElement700*>(e);
      return {&s->source1, &s->source2, &s->source3};
    }
    case gauge::kIcon:
      return {&reinterpret_cast<gauge::IconElement700*>(e)->source};
    case gauge::kSlider: {
      auto* s = reinterpret_cast<gauge::SliderElement700*>(e);
      return {&s->xSource, &s->ySource};
    }
    default:
      // Elements of other kinds hold no variables here.
      return {};
  }
}

bool HasCallback(const gauge::ElementHeader* e, bool v610) {
  switch (e->kind) {
    case gauge::kNeedle:
      return v610 ? reinterpret_cast<const gauge::NeedleElement610*>(e)->callback != nullptr
                  : reinterpret_cast<const gauge::NeedleElement700*>(e)->callback != nullptr;
    case gauge::kString:
      return reinterpret_cast<const gauge::StringElement700*>(e)->callback != nullptr;
    case gauge::kIcon:
      return reinterpret_cast<const gauge::IconElement700*>(e)->callback != nullptr;
    default:
      // A slider has variables but is reported as having no callback, like every kind not listed.
      return false;
  }
}

}  // namespace panelhost::walk

/*
 * Walks a module's records (the ImportTable, a gauge's elements, mouse lists, failure lists), each
 * walk stopping at its end marker or at a fixed bound. ImportEntries, ElementsOf and MouseRecords
 * also stop at the first entry that lies outside the module. Ended and Elements::childrenEnded
 * then tell whether the end marker was reached. Children, FailureBindings, CollectFailureKeys and
 * ClickAreaAt keep only the bounds. SourcesOf, HasCallback and CallValue cast an element header to
 * its kind's record, choosing the needle layout by v610.
 */
#include "host/core/walk.h"

#include <algorithm>

#include "host/core/names.h"

namespace panelhost::walk {

std::span<gauge::ImportEntry> ImportEntries(const Module& module) {
  gauge::ImportEntry* first = module.importTable();
  std::size_t n = 0;
  // n is counted before the break, so the end entry is inside the span: entries A, B, {id 0} give
  // n = 3, and Ended sees the end entry last.
  while (n < kMaxImports && module.Contains(&first[n], sizeof first[n])) {
    if (first[n++].id == 0) break;
  }
  return {first, n};
}

bool Ended(std::span<const gauge::ImportEntry> entries) {
  // An empty span, where even the first entry lies outside the module, counts as not ended.
  return !entries.empty() && entries.back().id == 0;
}

Elements ElementsOf(const Module& module, const gauge::GaugeHeaderBase* header) {
  Elements out;
  // The root pointer is followed without a module check; the caller must know it lies inside the
  // module.
  gauge::ElementHeader* root = header->elements[0];
  out.all.push_back(root);
  // With no child list, childrenEnded stays true.
  if (root->children == nullptr) return out;
  for (std::size_t i = 0;; ++i) {
    // The list's entries are pointers: their size is what is read.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    if (i == kMaxChildren || !module.Contains(&root->children[i], sizeof root->children[i])) {
      // Reaching the bound or leaving the module leaves the list unended, and the children read so
      // far are kept.
      out.childrenEnded = false;
      break;
    }
    // The null end is not added to the list.
    if (root->children[i] == nullptr) break;
    out.all.push_back(root->children[i]);
  }
  return out;
}

std::span<gauge::ElementHeader* const> Children(const gauge::ElementHeader& e) {
  if (e.children == nullptr) return {};
  std::size_t n = 0;
  while (n < kMaxChildren && e.children[n] != nullptr) ++n;
  return {e.children, n};
}

std::string ElementName(const gauge::ElementHeader* e, std::size_t index) {
  // Index 0 is named the root whatever `e` is, so `e` is not read.
  if (index == 0) return "root element";
  return "child " + std::to_string(index) + " (" + KindName(e->kind) + " at " +
         std::to_string(e->x) + "," + std::to_string(e->y) + ")";
}

std::span<const gauge::FailureBinding> FailureBindings(const gauge::ElementHeader& e) {
  if (e.failures == nullptr) return {};
  std::size_t n = 0;
  while (n + 1 < kMaxFailures && e.failures[n].key != 0) ++n;
  return {e.failures, n};
}

namespace {
void CollectFailureKeys(const gauge::ElementHeader* e, int depth,
                        std::vector<std::uint32_t>& keys) {
  // Depths 0 to kMaxDepth are visited (nine levels); a null element adds nothing.
  if (e == nullptr || depth > kMaxDepth) return;
  for (const gauge::FailureBinding& f : FailureBindings(*e)) {
    // A linear search keeps the first-seen order and adds each key once.
    if (std::find(keys.begin(), keys.end(), f.key) == keys.end()) keys.push_back(f.key);
  }
  for (const gauge::ElementHeader* c : Children(*e)) CollectFailureKeys(c, depth + 1, keys);
}
}  // namespace

void CollectFailureKeys(const gauge::ElementHeader* e, std::vector<std::uint32_t>& keys) {
  CollectFailureKeys(e, 0, keys);
}

std::span<gauge::MouseArea> MouseRecords(const Module& module, gauge::MouseArea* list) {
  std::size_t n = 0;
  while (n < kMaxMouseRecords && module.Contains(&list[n], sizeof list[n])) {
    // As with imports, the end record is counted into the span.
    if (list[n++].kind == gauge::kMouseEndOfList) break;
  }
  return {list, n};
}

bool Ended(std::span<const gauge::MouseArea> records) {
  return !records.empty() && records.back().kind == gauge::kMouseEndOfList;
}

const gauge::MouseArea* ClickAreaAt(const gauge::MouseArea* list, int x, int y, std::uint32_t event,
                                    std::uint32_t* helpId) {
  if (list == nullptr) return nullptr;
  std::uint32_t help = 0;
  // No module check here; the list must have passed the record rules.
  for (std::size_t i = 0; i < kMaxMouseRecords && list[i].kind != gauge::kMouseEndOfList; ++i) {
    const gauge::MouseArea& a = list[i];
    // Each parent record replaces the help id, so a click area gets the help id of the nearest
    // parent record before it.
    if (a.kind == gauge::kMouseParent) help = a.helpId;
    if (a.kind != gauge::kMouseClickArea) continue;
    // An event of 0 skips the handler and mask tests.
    if (event != 0 && (a.handler == nullptr || (a.eventMask & event) == 0)) continue;
    // The box is half-open: x = 10 with width 5 holds pixels 10 to 14.
    if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) continue;
    // `helpId` is written only on a hit; on a miss it keeps its value.
    if (helpId != nullptr) *helpId = help;
    return &a;
  }
  return nullptr;
}

std::vector<const gauge::MouseArea*> ClickAreas(const Module& module, gauge::MouseArea* list) {
  std::vector<const gauge::MouseArea*> out;
  if (list == nullptr) return out;
  for (const gauge::MouseArea& a : MouseRecords(module, list)) {
    // Click areas without a handler are left out.
    if (a.kind == gauge::kMouseClickArea && a.handler != nullptr) out.push_back(&a);
  }
  return out;
}

Sources::Sources(std::initializer_list<gauge::HostVariable*> list) {
  // Each list that SourcesOf passes has one to three entries, which fits the three slots.
  for (gauge::HostVariable* v : list) items_[count_++] = v;
}

Sources SourcesOf(gauge::ElementHeader* e, bool v610) {
  switch (e->kind) {
    case gauge::kNeedle:
      // The needle's record layout depends on the version, so its source field lies at a different
      // place.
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
      return false;
  }
}

double CallValue(gauge::ElementHeader* e, bool v610) {
  switch (e->kind) {
    case gauge::kNeedle:
      if (v610) {
        auto* n = reinterpret_cast<gauge::NeedleElement610*>(e);
        // A version-610 needle's callback gets its source variable, a version-700 one gets the
        // element.
        return n->callback != nullptr ? n->callback(&n->source) : n->source.value;
      } else {
        auto* n = reinterpret_cast<gauge::NeedleElement700*>(e);
        return n->callback != nullptr ? n->callback(e) : n->source.value;
      }
    case gauge::kString: {
      auto* s = reinterpret_cast<gauge::StringElement700*>(e);
      // A string without a callback has no value to take and gives 0.
      return s->callback != nullptr ? s->callback(e) : 0.0;
    }
    case gauge::kIcon: {
      auto* icon = reinterpret_cast<gauge::IconElement700*>(e);
      return icon->callback != nullptr ? icon->callback(e) : icon->source.value;
    }
    case gauge::kSlider:
      // A slider has no callback here; its y variable's value is used.
      return reinterpret_cast<gauge::SliderElement700*>(e)->ySource.value;
    default:
      return 0.0;
  }
}

}  // namespace panelhost::walk

// A gauge header: its name, version, routines and zero words, then its
// element tree (the root and one level of children) and its mouse list.
#include "host/checks/records/checker.h"
#include "host/core/names.h"
#include "host/core/walk.h"

namespace panelhost::records {

void Checker::CheckGauge(gauge::GaugeHeaderBase* h, std::size_t index,
                         std::set<std::string>& names) {
  // The record label uses the gauge's position in the Linkage list.
  const std::string record = "gauge header " + std::to_string(index);
  if (!Inside(h, rule::kGaugeHeader, record, "")) return;
  std::string name;
  // The name is read up to 256 bytes. Once read, it becomes gauge_, so every later finding for
  // this gauge carries it.
  if (Text(h->name, 256, rule::kGaugeHeader, record, "name", &name)) {
    gauge_ = name;
    if (name.empty()) Fail(rule::kGaugeHeader, record, "name", "empty gauge name");
    // names is shared across all gauges of the module, so a name repeated in a later gauge is
    // caught there.
    if (!names.insert(name).second)
      Fail(rule::kGaugeHeader, record, "name", "gauge name used twice");
  }
  gauge::MouseArea* mouse = nullptr;
  bool routinesInside = false;
  // The order matters: header fields first, then the two-entry element list, the tree and the
  // mouse lists. Each later step stops when an earlier one could not read its record.
  if (!CheckHeaderFields(h, record, mouse, routinesInside)) return;
  // Two pointers are read, the root and the null that must follow it.
  if (!Inside(h->elements, rule::kElementList, record, "elements", 2)) return;
  if (!CheckElementTree(h, record)) return;
  if (mouse != nullptr) CheckMouseList(mouse, "mouse list");
  // The 610 list is found by running install and kill, so this happens only when the imports are
  // usable and both routines lie inside the module.
  if (h->version == gauge::kGaugeVersion610 && importsOk_ && routinesInside) CheckMouseList610(h);
}

// The header's version, routines and words; false when the rest cannot be read.
bool Checker::CheckHeaderFields(gauge::GaugeHeaderBase* h, const std::string& record,
                                gauge::MouseArea*& mouse, bool& routinesInside) {
  const bool v700 = h->version == gauge::kGaugeVersion700;
  const bool v610 = h->version == gauge::kGaugeVersion610;
  // Any version but 700 or 610 stops the header read, since the layout is then unknown.
  if (!v700 && !v610) {
    Fail(rule::kGaugeHeader, record, "version",
         "expected 700 or 610, found " + std::to_string(h->version));
    return false;
  }
  // The base header has already been bounds-checked. This check extends it to the full
  // version-specific size.
  if (v700 && !Inside(reinterpret_cast<gauge::GaugeHeader700*>(h), rule::kGaugeHeader, record, ""))
    return false;
  if (v610 && !Inside(reinterpret_cast<gauge::GaugeHeader610*>(h), rule::kGaugeHeader, record, ""))
    return false;
  const char* routineNames[] = {"query",    "install", "initialize", "update",
                                "generate", "draw",    "kill"};
  const void* routines[] = {
      reinterpret_cast<const void*>(h->query),      reinterpret_cast<const void*>(h->install),
      reinterpret_cast<const void*>(h->initialize), reinterpret_cast<const void*>(h->update),
      reinterpret_cast<const void*>(h->generate),   reinterpret_cast<const void*>(h->draw),
      reinterpret_cast<const void*>(h->kill)};
  // All seven routines are required: each must be non-null and start inside the module.
  for (int r = 0; r < 7; ++r) Code(routines[r], true, rule::kRoutines, record, routineNames[r]);
  // Install and kill are called for a version-610 gauge: only when they lie in the module.
  routinesInside = m_.Contains(routines[1], 1) && m_.Contains(routines[6], 1);
  Zero(h->zero40, rule::kGaugeHeader, record, "word at offset 40");
  if (h->defaultWidth == 0)
    Fail(rule::kGaugeHeader, record, "defaultWidth", "must be greater than 0");
  // Only version 700 has the extra zero runs, an optional callback and a mouse list pointer. mouse
  // stays null for 610.
  if (v700) {
    auto* h7 = reinterpret_cast<gauge::GaugeHeader700*>(h);
    ZeroWords(h7->zero48, 48, rule::kGaugeHeader, record);
    ZeroWords(h7->zero88, 88, rule::kGaugeHeader, record);
    Code(reinterpret_cast<const void*>(h7->callback), false, rule::kGaugeHeader, record,
         "callback");
    mouse = h7->mouseAreas;
  } else {
    ZeroWords(reinterpret_cast<gauge::GaugeHeader610*>(h)->zero48, 48, rule::kGaugeHeader, record);
  }
  return true;
}

// The root (a static image) and its children, each a leaf; false when the
// root cannot be read.
bool Checker::CheckElementTree(gauge::GaugeHeaderBase* h, const std::string& record) {
  // elements[0] and elements[1] were bounds-checked together by the caller.
  gauge::ElementHeader* root = h->elements[0];
  if (h->elements[1] != nullptr) {
    Fail(rule::kElementList, record, "elements",
         "the element list holds the root and then a null end");
  }
  // Without a readable root, neither the root nor its children can be checked.
  if (!Inside(root, rule::kElementRoot, "root element", "")) return false;
  if (root->kind != gauge::kStaticImage) {
    Fail(rule::kElementRoot, "root element", "kind",
         std::string("the root must be a static image, found ") + KindName(root->kind));
  }
  // The root is checked even when its kind is wrong. CheckElement then applies whatever that kind
  // allows.
  CheckElement(root, h, "root element", true);
  const walk::Elements elements = walk::ElementsOf(m_, h);
  // The loop starts at index 1, leaving index 0 out. Each child that lies inside is checked as a
  // non-root element and must have no children of its own.
  for (std::size_t i = 1; i < elements.all.size(); ++i) {
    gauge::ElementHeader* child = elements.all[i];
    if (!Inside(child, rule::kElementHeader, "child " + std::to_string(i), "")) continue;
    const std::string described = walk::ElementName(child, i);
    CheckElement(child, h, described, false);
    if (child->children != nullptr) {
      Fail(rule::kElementTree, described, "children", "only the root has children");
    }
  }
  // childrenEnded comes from the walk and tells whether the child list reached its null end.
  if (!elements.childrenEnded)
    Fail(rule::kElementList, "root element", "children", "child list has no null end");
  return true;
}

}  // namespace panelhost::records

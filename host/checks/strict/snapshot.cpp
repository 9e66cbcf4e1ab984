/*
 * Keeps a byte copy of each module record reachable from the exports, together with its field
 * layout, so that changes made during calls into the module can be found. TakeAll covers the
 * ImportTable and the linkage, then each gauge in turn. For a gauge that means its header, its
 * name text, its element list, its child list, each element with its failure list and needle
 * calibration table, and, except for version 610, its mouse list. Take stores each record once in
 * regions_, keyed by base address. It skips any record that is null, has zero size or lies outside
 * the module. Compare can run after every call because it writes the saved bytes back over any
 * field it reports.
 */
#include "host/checks/strict/snapshot.h"

#include <algorithm>
#include <cstring>

#include "host/core/names.h"
#include "host/core/walk.h"

namespace panelhost::strict {

void Snapshot::TakeAll() {
  const auto imports = walk::ImportEntries(module_);
  Take(imports.data(), "", "ImportTable",
       ImportTableLayout(static_cast<std::uint32_t>(imports.size())));
  const std::vector<gauge::GaugeHeaderBase*> gauges = module_.gauges();
  // The linkage's layout is sized by the number of gauges the module lists.
  Take(module_.linkage(), "", "Linkage", LinkageLayout(static_cast<std::uint32_t>(gauges.size())));
  for (gauge::GaugeHeaderBase* h : gauges) TakeGauge(h);
}

void Snapshot::TakeGauge(gauge::GaugeHeaderBase* h) {
  const std::string name = h->name;
  const bool v610 = h->version == gauge::kGaugeVersion610;
  Take(h, name, "gauge header", GaugeHeaderLayout(v610));
  Layout text;
  // A single field covering the name's characters and its terminating zero; it is not marked as
  // allowed to change.
  text.push_back({0, static_cast<std::uint32_t>(std::strlen(h->name) + 1), "name text", false});
  Take(h->name, name, "gauge name", text);
  Take(h->elements, name, "element list", PointerListLayout(2));

  const walk::Elements elements = walk::ElementsOf(module_, h);
  // ElementsOf always puts the root first and reads it without a null check.
  gauge::ElementHeader* root = elements.all[0];
  // elements.all counts the root as well, so its size is the number of children plus one. For
  // example, 3 children give 4 pointers, which covers the null that ends the list.
  if (root->children != nullptr) {
    // The children and the null that ends them.
    Take(root->children, name, "child list",
         PointerListLayout(static_cast<std::uint32_t>(elements.all.size())));
  }
  for (std::size_t i = 0; i < elements.all.size(); ++i) {
    gauge::ElementHeader* e = elements.all[i];
    TakeElement(e, name, walk::ElementName(e, i), v610, i == 0);
  }
  // Only non-610 gauge headers carry a mouse list, read through the version-700 header type.
  if (!v610) TakeMouseList(reinterpret_cast<gauge::GaugeHeader700*>(h)->mouseAreas, name);
}

void Snapshot::TakeElement(gauge::ElementHeader* e, const std::string& gaugeName,
                           const std::string& record, bool v610, bool isRoot) {
  Take(e, gaugeName, record, ElementLayout(e, v610, isRoot));
  if (e->failures != nullptr) {
    // The bindings and the end entry.
    const auto entries = static_cast<std::uint32_t>(walk::FailureBindings(*e).size() + 1);
    Take(e->failures, gaugeName, "failure list of " + record, FailureListLayout(entries));
  }
  if (e->kind == gauge::kNeedle) {
    auto* n7 = reinterpret_cast<gauge::NeedleElement700*>(e);  // same offsets in 610
    // The count is clamped, so a negative count gives 0 points and 5000 gives 1000.
    const auto points = static_cast<std::uint32_t>(std::clamp(n7->calibrationCount, 0, 1000));
    Take(n7->calibration, gaugeName, "calibration table of " + record, CalibrationLayout(points));
  }
}

void Snapshot::TakeMouseList(gauge::MouseArea* list, const std::string& gaugeName) {
  if (list == nullptr) return;
  const auto records = walk::MouseRecords(module_, list);
  Take(list, gaugeName, "mouse list", MouseListLayout(static_cast<std::uint32_t>(records.size())));
}

void Snapshot::Compare(Report& report, const std::string& call) {
  for (auto& [address, r] : regions_) {
    // Comparing the whole record first skips records that did not change at all.
    if (std::memcmp(r.base, r.saved.data(), r.saved.size()) == 0) continue;
    for (const Field& f : r.layout) {
      if (f.mayChange || std::memcmp(r.base + f.offset, r.saved.data() + f.offset, f.size) == 0) {
        continue;
      }
      std::string change;
      // Only 4-byte fields show their old and new values in hex; other fields are reported by name
      // only.
      if (f.size == 4) {
        std::uint32_t was, now;
        std::memcpy(&was, r.saved.data() + f.offset, 4);
        std::memcpy(&now, r.base + f.offset, 4);
        change = ": was " + Hex(was) + ", now " + Hex(now);
      }
      report.Fail(r.gauge, r.record, f.name,
                  "changed by " + call + change +
                      "; module code writes only string texts and text colours");
      // Putting the saved bytes back means the next call starts from the loaded state, and the
      // same change is not reported again.
      std::memcpy(r.base + f.offset, r.saved.data() + f.offset, f.size);
    }
  }
}

void Snapshot::Take(const void* p, const std::string& gaugeName, const std::string& record,
                    Layout layout) {
  // The const is cast away because Compare writes saved bytes back through base.
  auto* base = static_cast<std::uint8_t*>(const_cast<void*>(p));
  const std::uint32_t size = RecordSize(layout);
  if (base == nullptr || size == 0 || !module_.Contains(base, size)) return;
  // When two paths reach the same record, the first layout taken is the one kept.
  if (regions_.count(base) != 0) return;  // shared, e.g. one failure list for two elements
  Region r{base, gaugeName, record, std::move(layout),
           std::vector<std::uint8_t>(base, base + size)};
  regions_.emplace(base, std::move(r));
}

}  // namespace panelhost::strict

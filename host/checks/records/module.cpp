// The module's own records: the ImportTable and the Linkage with its gauge list.
#include <set>

#include "host/checks/records/checker.h"
#include "host/core/names.h"
#include "host/core/walk.h"

namespace panelhost::records {

void Checker::CheckImportTable() {
  // The span comes from the walk. Its reading stops at the id-0 entry or at a limit, and
  // walk::Ended below tells which happened.
  const std::span<gauge::ImportEntry> entries = walk::ImportEntries(m_);
  bool services = false;
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const gauge::ImportEntry* e = &entries[i];
    const std::string record = "ImportTable entry " + std::to_string(i);
    // Id 0 ends the table, and its address must be null too.
    if (e->id == 0) {
      if (e->address != nullptr)
        Fail(rule::kImportTable, record, "address", "end entry must be {0, 0}");
      break;
    }
    if (e->id != gauge::kImportHostServices && e->id != gauge::kImportHostDataBlock) {
      Fail(rule::kImportTable, record, "id", "unknown import id " + Hex(e->id));
    }
    // A duplicate is reported even when the id is also unknown, giving two findings for one entry.
    if (!seen.insert(e->id).second)
      Fail(rule::kImportTable, record, "id", "id " + Hex(e->id) + " listed twice");
    if (e->id == gauge::kImportHostServices) services = true;
    // Every address must still be null in the module as shipped.
    if (e->address != nullptr)
      Fail(rule::kImportTable, record, "address", "must be 0 until the host fills it");
  }
  // Without an end entry, importsOk_ keeps its false default. The services check is skipped.
  if (!walk::Ended(entries)) {
    Fail(rule::kImportTable, "ImportTable entry " + std::to_string(entries.size()), "id",
         "no end entry (id 0) within 16 entries");
    return;
  }
  if (!services)
    Fail(rule::kImportTable, "ImportTable", "id", "no entry with id 0x0F for the host services");
  // importsOk_ is true only with an ended table that holds the services entry. CheckGauge reads it
  // before running 610 routines.
  importsOk_ = services;
}

void Checker::CheckLinkage() {
  gauge::LinkageHead* l = m_.linkage();
  // Without a readable Linkage, the gauge list is not read at all.
  if (!Inside(l, rule::kLinkage, "Linkage", "")) return;
  if (l->moduleId != gauge::kModuleId) {
    Fail(rule::kLinkage, "Linkage", "moduleId", "expected 0x13, found " + Hex(l->moduleId));
  }
  Code(reinterpret_cast<const void*>(l->init), true, rule::kLinkage, "Linkage", "init");
  Code(reinterpret_cast<const void*>(l->deinit), true, rule::kLinkage, "Linkage", "deinit");
  ZeroWords(l->zero12, 12, rule::kLinkage, "Linkage");
  gauge::GaugeHeaderBase** list = m_.gaugeList();
  std::set<std::string> names;
  std::size_t i = 0;
  for (;; ++i) {
    // At most 1000 four-byte entries are read, each bounds-checked before it is dereferenced.
    if (i == 1000 || !m_.Contains(&list[i], 4)) {
      Fail(rule::kGaugeList, "Linkage", "gauges", "gauge list has no null end");
      return;
    }
    if (list[i] == nullptr) break;
    // gauge_ is cleared before each gauge and again after the list, so a gauge with an unreadable
    // name and the Linkage findings carry no earlier gauge's name.
    gauge_.clear();
    CheckGauge(list[i], i, names);
  }
  gauge_.clear();
  // i is 0 only when the first entry is the null end.
  if (i == 0) Fail(rule::kGaugeList, "Linkage", "gauges", "the module offers no gauge");
}

}  // namespace panelhost::records

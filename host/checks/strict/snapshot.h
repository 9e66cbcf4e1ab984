// records.untouched's memory of the module's records: every record reachable
// from its exports, with the bytes it held as loaded, compared after each
// call into the module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/checks/strict/check.h"
#include "host/checks/strict/layout.h"

namespace panelhost::strict {

class Snapshot {
 public:
  explicit Snapshot(Module& module) : module_(module) {}

  // Every record reachable from the module's exports, as loaded.
  void TakeAll();
  void TakeGauge(gauge::GaugeHeaderBase* h);
  // A mouse list, up to and with its end record.
  void TakeMouseList(gauge::MouseArea* list, const std::string& gaugeName);

  // Compares every record with its saved bytes; a changed field that module
  // code may not write is reported once, and put back as it was.
  void Compare(Report& report, const std::string& call);

  std::size_t count() const { return regions_.size(); }

 private:
  // A record of the module and its bytes as the module defined them.
  struct Region {
    std::uint8_t* base = nullptr;
    std::string gauge;
    std::string record;
    Layout layout;
    std::vector<std::uint8_t> saved;
  };

  void TakeElement(gauge::ElementHeader* e, const std::string& gaugeName, const std::string& record,
                   bool v610, bool isRoot);
  void Take(const void* p, const std::string& gaugeName, const std::string& record, Layout layout);

  Module& module_;
  std::map<const std::uint8_t*, Region> regions_;
};

}  // namespace panelhost::strict

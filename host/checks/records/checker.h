// The record rules' checker: one pass over a module's records, in the order
// the host reads them, that notes one finding per broken rule. Its rules are
// written family by family, each in a file of its own (module.cpp, gauge.cpp,
// element.cpp, needle.cpp, mouse.cpp); checker.cpp holds the reading helpers
// they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/checks/records/rules.h"
#include "host/checks/validate.h"
#include "host/core/host.h"

namespace panelhost::records {

// An address as the findings show it.
std::string Addr(const void* p);

class Checker {
 public:
  explicit Checker(Module& module) : m_(module) {}
  std::vector<Finding> Run();

 private:
  // Reading the records (checker.cpp).
  void Fail(std::string_view check, const std::string& record, const std::string& field,
            const std::string& message);
  template <typename T>
  bool Inside(const T* p, std::string_view check, const std::string& record,
              const std::string& field, std::size_t count = 1) {
    // T may itself be a pointer (a list entry): its size is what is read.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    return InsideBytes(p, sizeof(T) * count, check, record, field);
  }
  bool InsideBytes(const void* p, std::size_t size, std::string_view check,
                   const std::string& record, const std::string& field);
  void Code(const void* fn, bool required, std::string_view check, const std::string& record,
            const std::string& field);
  template <typename Word>
  void Zero(const Word& value, std::string_view check, const std::string& record,
            const std::string& field) {
    // Bytes, not values: a zero field is all zero bits (-0.0 is not).
    ZeroBytes(&value, sizeof(Word), check, record, field);
  }
  void ZeroBytes(const void* p, std::size_t size, std::string_view check, const std::string& record,
                 const std::string& field);
  template <std::size_t N>
  void ZeroWords(const std::uint32_t (&words)[N], std::size_t firstOffset, std::string_view check,
                 const std::string& record) {
    ZeroWordRun(words, N, firstOffset, check, record);
  }
  void ZeroWordRun(const std::uint32_t* words, std::size_t count, std::size_t firstOffset,
                   std::string_view check, const std::string& record);
  bool Text(const char* p, std::size_t max, std::string_view check, const std::string& record,
            const std::string& field, std::string* out = nullptr);

  // The module's exports (module.cpp).
  void CheckImportTable();
  void CheckLinkage();

  // A gauge header and its element tree (gauge.cpp).
  void CheckGauge(gauge::GaugeHeaderBase* h, std::size_t index, std::set<std::string>& names);
  bool CheckHeaderFields(gauge::GaugeHeaderBase* h, const std::string& record,
                         gauge::MouseArea*& mouse, bool& routinesInside);
  bool CheckElementTree(gauge::GaugeHeaderBase* h, const std::string& record);

  // Every element's fields (element.cpp).
  void CheckElement(gauge::ElementHeader* e, gauge::GaugeHeaderBase* h, const std::string& record,
                    bool isRoot);
  bool CheckElementHeader(gauge::ElementHeader* e, gauge::GaugeHeaderBase* h,
                          const std::string& record);
  void CheckBitmap(std::uint32_t id, const std::string& record, const std::string& field);
  void CheckHostVariable(const gauge::HostVariable& v, const std::string& record,
                         const std::string& field);
  void CheckFailures(const gauge::FailureBinding* f, const std::string& record);
  void CheckStaticImage(gauge::ElementHeader* e, bool v610, const std::string& record, bool isRoot);
  void CheckString(gauge::ElementHeader* e, const std::string& record);
  void CheckFontFace(const gauge::StringElement700& s, const std::string& record);
  void CheckIcon(gauge::ElementHeader* e, const std::string& record);
  void CheckSlider(gauge::ElementHeader* e, const std::string& record);

  // Needles (needle.cpp).
  void CheckNeedle(gauge::ElementHeader* e, bool v610, const std::string& record);
  void CheckCalibration(const gauge::NeedleCalibrationPoint* points, std::int32_t count,
                        const std::string& record);

  // Mouse lists (mouse.cpp).
  void CheckMouseList(gauge::MouseArea* list, const std::string& what);
  // False when the list ends at this record (its end, or a kind it cannot read past).
  bool CheckMouseRecord(const gauge::MouseArea& a, std::size_t i, const std::string& record,
                        int& depth);
  void CheckClickArea(const gauge::MouseArea& a, const std::string& record, int depth);
  void CheckMouseList610(gauge::GaugeHeaderBase* h);

  Module& m_;
  bool importsOk_ = false;
  std::string gauge_;
  std::vector<Finding> findings_;
};

}  // namespace panelhost::records

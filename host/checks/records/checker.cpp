/*
 * Shared reading helpers for the record checker. Each one tests a pointer, a code address, a zero
 * field, a run of zero words or a bounded string against the module's bounds. On a broken rule it
 * appends one finding through Fail. Fail stamps each finding with gauge_, the name of the gauge
 * being read at the time. Run checks the ImportTable before the Linkage because the ImportTable
 * check sets importsOk_, which the gauge checks read.
 */
#include "host/checks/records/checker.h"

#include <cstring>

#include "host/core/names.h"

namespace panelhost::records {

std::string Addr(const void* p) {
  // Only the low 32 bits of the address are shown, formatted by Hex.
  return Hex(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)));
}

std::vector<Finding> Checker::Run() {
  CheckImportTable();
  CheckLinkage();
  // The findings are moved out to the caller rather than copied.
  return std::move(findings_);
}

void Checker::Fail(std::string_view check, const std::string& record, const std::string& field,
                   const std::string& message) {
  findings_.push_back({std::string(check), Outcome::kFail, gauge_, record, field, message});
}

bool Checker::InsideBytes(const void* p, std::size_t size, std::string_view check,
                          const std::string& record, const std::string& field) {
  // A null address gets its own message. Either way the caller gets false and stops reading that
  // record.
  if (p != nullptr && m_.Contains(p, size)) return true;
  Fail(check, record, field,
       p == nullptr ? "null address" : "address " + Addr(p) + " lies outside the module");
  return false;
}

void Checker::Code(const void* fn, bool required, std::string_view check, const std::string& record,
                   const std::string& field) {
  if (fn == nullptr) {
    if (required) Fail(check, record, field, "null, a function is required");
    return;
  }
  // Only the routine's first byte is tested against the module.
  if (!m_.Contains(fn, 1))
    Fail(check, record, field, "address " + Addr(fn) + " lies outside the module");
}

void Checker::ZeroBytes(const void* p, std::size_t size, std::string_view check,
                        const std::string& record, const std::string& field) {
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < size; ++i) {
    // Stops at the first non-zero byte, so one field yields at most one finding.
    if (bytes[i] != 0) {
      Fail(check, record, field, "must be 0 in the module");
      return;
    }
  }
}

void Checker::ZeroWordRun(const std::uint32_t* words, std::size_t count, std::size_t firstOffset,
                          std::string_view check, const std::string& record) {
  for (std::size_t i = 0; i < count; ++i) {
    // Each non-zero word is its own finding, named by its byte offset. With firstOffset 88, the
    // word at i 2 is reported as the word at offset 96.
    if (words[i] != 0) {
      Fail(check, record, "word at offset " + std::to_string(firstOffset + 4 * i),
           "must be 0, found " + Hex(words[i]));
    }
  }
}

// A bounded, NUL-terminated string inside the module.
bool Checker::Text(const char* p, std::size_t max, std::string_view check,
                   const std::string& record, const std::string& field, std::string* out) {
  // Only the first byte is checked here. The loop then stops at max bytes or at the module's end,
  // and reaching either without a NUL ends in the failure below.
  if (!Inside(p, check, record, field)) return false;
  for (std::size_t i = 0; i < max && m_.Contains(p + i, 1); ++i) {
    if (p[i] == '\0') {
      if (out != nullptr) out->assign(p, i);
      return true;
    }
  }
  Fail(check, record, field, "text is not NUL-terminated within " + std::to_string(max) + " bytes");
  return false;
}

}  // namespace panelhost::records

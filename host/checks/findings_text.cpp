// The findings as people read them: one line each, as validate prints them.
#include <algorithm>

#include "host/checks/findings.h"

namespace panelhost {

// An Outcome outside the five named values falls through to "fail".
std::string OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPass:
      return "pass";
    case Outcome::kFail:
      return "fail";
    case Outcome::kWarning:
      return "warning";
    case Outcome::kSkip:
      return "skip";
    case Outcome::kCrash:
      return "crash";
  }
  return "fail";
}

std::string DescribeLine(const Finding& f) {
  std::string label = OutcomeName(f.outcome);
  // Subtracting 32 upper-cases only because every name OutcomeName returns is lowercase ASCII:
  // "warning" becomes "WARNING".
  std::transform(label.begin(), label.end(), label.begin(),
                 [](char c) { return static_cast<char>(c - 32); });
  // With gauge g, record R and field f this builds "FAIL c: gauge "g", R, field f: msg"; with only
  // a gauge it builds "FAIL c: gauge "g", msg".
  std::string out = label + " " + f.check + ": ";
  if (!f.gauge.empty()) out += "gauge \"" + f.gauge + "\", ";
  if (!f.record.empty()) out += f.record;
  if (!f.field.empty()) out += ", field " + f.field;
  if (!f.record.empty() || !f.field.empty()) out += ": ";
  return out + f.message;
}

std::string Describe(const Finding& f) { return DescribeLine(f); }

// Any skipped module.load finding marks the file as a library rather than a gauge module.
bool NotAGaugeModule(const ModuleReport& r) {
  return std::any_of(r.findings.begin(), r.findings.end(), [](const Finding& f) {
    return f.check == "module.load" && f.outcome == Outcome::kSkip;
  });
}

void PrintText(const ModuleReport& r, std::FILE* out) {
  for (const Finding& f : r.findings) {
    std::fprintf(out, "%s: %s\n", r.path.c_str(), DescribeLine(f).c_str());
  }
  // A library gets the skip line in place of the ok/FAILED verdict, whatever its failure count.
  if (NotAGaugeModule(r)) {
    std::fprintf(out, "%s: skipped: not a gauge module\n", r.path.c_str());
  } else {
    std::fprintf(out, "%s: %s (%d failure(s))\n", r.path.c_str(),
                 r.Failures() == 0 ? "ok" : "FAILED", r.Failures());
  }
  std::fflush(out);
}

}  // namespace panelhost

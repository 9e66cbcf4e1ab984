// The findings as one JSON document, for machines.
#include <cstdio>
#include <sstream>

#include "host/checks/findings.h"
#include "host/core/json.h"

namespace panelhost {

// Writes the document by hand with two-space indents: the seed and strict flag, then one object
// per module holding its path, failure count and findings array, every string value passed through
// JsonString.
std::string ReportsJson(const std::vector<ModuleReport>& reports, const StrictOptions& options) {
  std::ostringstream out;
  out << "{\n  \"seed\": " << options.seed
      << ",\n  \"strict\": " << (options.strict ? "true" : "false") << ",\n  \"modules\": [";
  // Each module and finding is preceded by a newline, and every one after the first by a comma
  // too, so no trailing comma appears.
  for (std::size_t m = 0; m < reports.size(); ++m) {
    const ModuleReport& r = reports[m];
    out << (m == 0 ? "\n" : ",\n") << "    {\"path\": " << JsonString(r.path)
        << ", \"failures\": " << r.Failures() << ", \"findings\": [";
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
      const Finding& f = r.findings[i];
      out << (i == 0 ? "\n" : ",\n") << "      {\"check\": " << JsonString(f.check)
          << ", \"outcome\": " << JsonString(OutcomeName(f.outcome))
          << ", \"gauge\": " << JsonString(f.gauge) << ", \"record\": " << JsonString(f.record)
          << ", \"field\": " << JsonString(f.field) << ", \"message\": " << JsonString(f.message)
          << "}";
    }
    // An empty list closes on its own line: a module without findings ends as "findings": []}, and
    // no reports gives "modules": []}.
    out << (r.findings.empty() ? "]}" : "\n    ]}");
  }
  out << (reports.empty() ? "]\n}\n" : "\n  ]\n}\n");
  return out.str();
}

}  // namespace panelhost

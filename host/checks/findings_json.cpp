// The findings as one JSON document, for machines.
#include <cstdio>
#include <sstream>

#include "host/checks/findings.h"

namespace panelhost {

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04X", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string ReportsJson(const std::vector<ModuleReport>& reports, const StrictOptions& options) {
  std::ostringstream out;
  out << "{\n  \"seed\": " << options.seed
      << ",\n  \"strict\": " << (options.strict ? "true" : "false") << ",\n  \"modules\": [";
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
    out << (r.findings.empty() ? "]}" : "\n    ]}");
  }
  out << (reports.empty() ? "]\n}\n" : "\n  ]\n}\n");
  return out.str();
}

}  // namespace panelhost

/*
 * Builds the run report as a single HTML page, index.html in the given folder. WriteReport appends
 * the sections in a fixed order: head, summary, panel gauges, pictures, flight log, clicks,
 * problems and notes. Each section is skipped when its content is empty. Page adds the figures and
 * links whose files are checked relative to the folder, showing a "missing" marker instead of a
 * broken image or link. All text from the content passes through Html and every file name through
 * Url, and the finished page goes out in one write with WriteFileReplacing.
 */
#include "host/report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "host/core/files.h"
#include "host/formats/flight_log.h"

namespace panelhost {
namespace {

namespace fs = std::filesystem;

// Escaping these five characters lets text go both between tags and inside double- or
// single-quoted attribute values.
std::string Html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A file name as a relative URL: every byte but the unreserved ones and the
// folder separator is percent-encoded.
std::string Url(const std::string& file) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : file) {
    const auto c = static_cast<unsigned char>(ch);
    // Letters, digits, "-._~" and "/" pass through unchanged. Every other byte is written as "%"
    // and two uppercase hex digits, so a space becomes %20 and a UTF-8 byte 0xC3 becomes %C3.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

constexpr const char* kStyle = R"(
body { margin: 0; background: #f3f4f6; color: #1f2328;
  font: 15px/1.5 "Liberation Sans", "DejaVu Sans", Arial, sans-serif; }
main { max-width: 1100px; margin: 0 auto; padding: 28px 32px 48px; }
h1 { font-size: 26px; margin: 0; }
.subtitle { color: #5b636e; margin: 2px 0 0; }
h2 { font-size: 18px; margin: 34px 0 12px; padding-bottom: 4px; border-bottom: 1px solid #d5d9de; }
table.summary { border-collapse: collapse; background: #fff; border: 1px solid #d5d9de; }
table.summary th, table.summary td { text-align: left; padding: 6px 16px;
  border-bottom: 1px solid #e8eaed; vertical-align: top; }
table.summary th { font-weight: 600; color: #3b434c; background: #f8f9fa; }
table.summary td { font-family: "Liberation Mono", "DejaVu Sans Mono", monospace; }
.gallery { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
figure { margin: 0; background: #fff; border: 1px solid #d5d9de; border-radius: 6px; padding: 10px; }
figure img { display: block; max-width: 100%; height: auto; }
.snapshot img { background: #000; }
figcaption { font-size: 13px; color: #5b636e; margin-top: 6px; }
.plots figure { margin-bottom: 14px; }
.missing { color: #a4262c; font-style: italic; padding: 18px 10px; }
ul.files { padding-left: 20px; }
ul.notes li { color: #7a4d00; }
ul.problems li, td.miss { color: #a4262c; }
table.summary + table.summary { margin-top: 12px; }
footer { margin-top: 40px; color: #8b939c; font-size: 12px; }
)";

class Page {
 public:
  explicit Page(fs::path folder) : folder_(std::move(folder)) {}

  std::string& out() { return out_; }

  // File names are relative to the report folder. An empty name counts as missing, and a
  // filesystem error is treated as absent.
  bool Exists(const std::string& file) const {
    std::error_code ec;
    return !file.empty() && fs::exists(folder_ / file, ec);
  }

  void AddFigure(const Figure& figure, const char* cls) {
    out_ += "<figure class=\"";
    out_ += cls;
    out_ += "\">";
    if (Exists(figure.file)) {
      // The caption doubles as alt text, escaped for the attribute.
      out_ += "<img src=\"" + Url(figure.file) + "\" alt=\"" + Html(figure.caption) + "\">";
    } else {
      out_ += "<div class=\"missing\">missing: " + Html(figure.file) + "</div>";
    }
    if (!figure.caption.empty()) out_ += "<figcaption>" + Html(figure.caption) + "</figcaption>";
    out_ += "</figure>\n";
  }

  void AddLink(const std::string& file, const std::string& what) {
    out_ += "<li>" + Html(what) + ": ";
    if (Exists(file)) {
      out_ += "<a href=\"" + Url(file) + "\">" + Html(file) + "</a>";
    } else {
      out_ += "<span class=\"missing\">missing: " + Html(file) + "</span>";
    }
    out_ += "</li>\n";
  }

 private:
  fs::path folder_;
  std::string out_;
};

std::string Fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string Cell(const std::string& text) { return "<td>" + Html(text) + "</td>"; }

// The recorder's log summed up: stretches, pauses, how it ended, its length
// in seconds, and each column's range.
void AddLogSummary(std::string& out, const FlightLog& log) {
  long long skipped = 0;
  for (std::size_t i = 1; i < log.rows.size(); ++i) {
    // The step is computed in long long so that extreme indices cannot overflow. For example,
    // indices 3, 4, 8 give one step of 4, so 3 samples were skipped.
    const long long step = static_cast<long long>(log.rows[i].index) - log.rows[i - 1].index;
    if (step > 1) skipped += step - 1;
  }
  out += "<table class=\"summary\">\n";
  auto row = [&out](const std::string& name, const std::string& value) {
    out += "<tr><th scope=\"row\">" + Html(name) + "</th>" + Cell(value) + "</tr>\n";
  };
  row("rows", std::to_string(log.rows.size()) + " (one per " + Fixed(kSecondsPerSample, 1) +
                  " s of flight time)");
  // The number of pauses is the number of stretches minus one, never below zero. "pause" is
  // singular only when there are exactly two stretches.
  row("recording stretches", std::to_string(log.stretches) + " (" +
                                 std::to_string(std::max(log.stretches - 1, 0)) + " pause" +
                                 (log.stretches == 2 ? "" : "s") + " resumed)");
  if (!log.rows.empty()) {
    // The span runs from the first row's index to the last row's, counting both ends. For example,
    // indices 3 to 8 at 0.5 s give 3.0 s, whereas 4 rows recorded give 2.0 s.
    const double span = (static_cast<double>(log.rows.back().index) - log.rows.front().index + 1) *
                        kSecondsPerSample;
    row("samples", std::to_string(log.rows.front().index) + " to " +
                       std::to_string(log.rows.back().index) + ", " + std::to_string(skipped) +
                       " skipped while paused");
    row("duration", Fixed(span, 1) + " s from first to last sample, " +
                        Fixed(static_cast<double>(log.rows.size()) * kSecondsPerSample, 1) +
                        " s recorded");
  }
  row("ended", log.ended ? "with \"End recording\"" : "without \"End recording\" (cut short)");
  if (log.missingValues > 0) row("missing values", std::to_string(log.missingValues));
  out += "</table>\n";
  // Column ranges need at least one row, so an empty log stops after the first table.
  if (log.rows.empty()) return;
  out += "<table class=\"summary\">\n<tr><th>column</th><th>minimum</th><th>maximum</th></tr>\n";
  for (std::size_t c = 1; c < kFlightLogColumns.size(); ++c) {
    // The running minimum starts at +infinity and the maximum at -infinity, so the first non-NaN
    // value sets both.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const FlightLogRow& r : log.rows) {
      const double v = r.values[c - 1];
      if (std::isnan(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    out += "<tr><th scope=\"row\">" + Html(std::string(kFlightLogColumns[c])) + "</th>";
    // Only a column whose every value is NaN leaves lo above hi, and it shows dashes.
    if (lo > hi) {
      out += Cell("-") + Cell("-");
    } else {
      char a[32], b[32];
      std::snprintf(a, sizeof a, "%g", lo);
      std::snprintf(b, sizeof b, "%g", hi);
      out += Cell(a) + Cell(b);
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
}

// The page's sections, in the order they appear.

void AddHead(std::string& out, const std::string& title, const std::string& subtitle) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + Html(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n";
  out += "<body>\n<main>\n<header>\n<h1>" + Html(title) + "</h1>\n";
  if (!subtitle.empty()) out += "<p class=\"subtitle\">" + Html(subtitle) + "</p>\n";
  out += "</header>\n";
}

void AddSummary(std::string& out, const std::vector<std::pair<std::string, std::string>>& summary) {
  if (summary.empty()) return;
  out += "<h2>Summary</h2>\n<table class=\"summary\">\n";
  for (const auto& [name, value] : summary) {
    out += "<tr><th scope=\"row\">" + Html(name) + "</th><td>" + Html(value) + "</td></tr>\n";
  }
  out += "</table>\n";
}

void AddGauges(std::string& out, const std::vector<ReportGauge>& gauges) {
  if (gauges.empty()) return;
  out +=
      "<h2>Panel</h2>\n<table class=\"summary\">\n<tr><th>id</th><th>module</th>"
      "<th>gauge</th><th>position</th><th>scale</th><th>drawn size</th></tr>\n";
  for (const ReportGauge& g : gauges) {
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", g.scale);
    out += "<tr>" + Cell(g.id) + Cell(g.module) + Cell(g.gauge) +
           Cell(std::to_string(g.x) + ", " + std::to_string(g.y)) + Cell(scale) +
           Cell(std::to_string(g.size.first) + " x " + std::to_string(g.size.second)) + "</tr>\n";
  }
  out += "</table>\n";
}

void AddPictures(Page& page, const ReportContent& content) {
  std::string& out = page.out();
  if (!content.snapshots.empty()) {
    out += "<h2>Panel snapshots</h2>\n<div class=\"gallery\">\n";
    for (const Figure& f : content.snapshots) page.AddFigure(f, "snapshot");
    out += "</div>\n";
  }
  // A present animation file wins. The reason for a missing animation is shown only when no file
  // is named.
  if (!content.animation.file.empty()) {
    out += "<h2>Animation</h2>\n<div class=\"gallery\">\n";
    page.AddFigure(content.animation, "snapshot");
    out += "</div>\n";
  } else if (!content.animationMissing.empty()) {
    out +=
        "<h2>Animation</h2>\n<p class=\"missing\">No animation: " + Html(content.animationMissing) +
        "</p>\n";
  }
}

void AddFlightLog(Page& page, const ReportContent& content) {
  // The section appears when there are plots, log files or a parsed log, but also when only
  // plotsMissing is set and plots is empty.
  if (content.plots.empty() && content.logFile.empty() && content.csvFile.empty() &&
      !content.hasLog) {
    return;
  }
  std::string& out = page.out();
  out += "<h2>Flight log</h2>\n";
  // The links list is written only when at least one file is named.
  if (!content.logFile.empty() || !content.csvFile.empty()) {
    out += "<ul class=\"files\">\n";
    if (!content.logFile.empty()) page.AddLink(content.logFile, "Recorder log");
    if (!content.csvFile.empty()) page.AddLink(content.csvFile, "As CSV");
    out += "</ul>\n";
  }
  // The summary tables come from the parsed log only when hasLog is set.
  if (content.hasLog) AddLogSummary(out, content.log);
  if (!content.plotsMissing.empty()) {
    out += "<p class=\"missing\">No plots: " + Html(content.plotsMissing) + "</p>\n";
  }
  // The plots div is always written, even with no figures, so that the note about missing plots
  // sits above it.
  out += "<div class=\"plots\">\n";
  for (const Figure& f : content.plots) page.AddFigure(f, "plot");
  out += "</div>\n";
}

void AddClicks(std::string& out, const std::vector<ReportClick>& clicks) {
  if (clicks.empty()) return;
  out +=
      "<h2>Clicks</h2>\n<table class=\"summary\">\n<tr><th>time</th><th>gauge</th>"
      "<th>gauge pixel</th><th>event</th><th>result</th></tr>\n";
  for (const ReportClick& c : clicks) {
    char time[32];
    std::snprintf(time, sizeof time, "%g s", c.time);
    out += "<tr>" + Cell(time) + Cell(c.gauge) +
           Cell(std::to_string(c.x) + ", " + std::to_string(c.y)) +
           Cell(c.held ? "button held" : "click") +
           (c.hit ? Cell("hit a click area") : "<td class=\"miss\">hit no click area</td>") +
           "</tr>\n";
  }
  out += "</table>\n";
}

// A heading and a list of lines (the host's problems, the warnings).
void AddList(std::string& out, const char* heading, const char* cls,
             const std::vector<std::string>& items) {
  if (items.empty()) return;
  out += std::string("<h2>") + heading + "</h2>\n<ul class=\"" + cls + "\">\n";
  for (const std::string& item : items) out += "<li>" + Html(item) + "</li>\n";
  out += "</ul>\n";
}

}  // namespace

std::string WriteReport(const std::string& folder, const ReportContent& content) {
  Page page{fs::path(folder)};
  std::string& out = page.out();
  // An empty title falls back to "panelhost run", for both the page title and the heading.
  AddHead(out, content.title.empty() ? "panelhost run" : content.title, content.subtitle);
  AddSummary(out, content.summary);
  AddGauges(out, content.gauges);
  AddPictures(page, content);
  AddFlightLog(page, content);
  AddClicks(out, content.clicks);
  AddList(out, "Host problems", "problems", content.problems);
  AddList(out, "Notes", "notes", content.notes);
  out += "<footer>Written by panelhost.</footer>\n</main>\n</body>\n</html>\n";

  // The page always goes to index.html in the folder, and that path is what the function returns.
  std::string path = (fs::path(folder) / "index.html").string();
  WriteFileReplacing(path, out);
  return path;
}

}  // namespace panelhost

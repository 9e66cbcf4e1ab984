/*
 * Draws plots of a flight log by writing a gnuplot script and data file into a temporary folder
 * and running gnuplot on them. DataText writes the rows as tab-separated text and puts a blank
 * line at every index gap. CommonSettings fixes the x range and margins once, so that every panel
 * lines up on the same time axis. PanelScript then draws each of the four fixed Panels, shading
 * the gaps and moving rate and angle series to the right axis. WriteLogPlot stacks the panels in
 * one multiplot PNG, while WriteLogPlots writes one PNG per panel from a single gnuplot run. Each
 * PNG is checked and then copied out with WriteFileReplacing.
 */
#include "host/report/log_plot.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/core/files.h"
#include "host/core/host.h"
#include "host/core/programs.h"

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include "host/core/child_process.h"
#endif

namespace panelhost {
namespace {

namespace fs = std::filesystem;

// One line of a panel: a log column (1 = TAS ... 15 = Elev) and its axis.
struct Series {
  // The column is an index into kFlightLogColumns and, minus one, into row.values. In the data
  // file it is field column + 1, because field 1 holds the seconds.
  int column;
  bool rightAxis;
};

struct Panel {
  const char* file;
  const char* title;
  const char* leftLabel;
  const char* rightLabel;
  std::vector<Series> series;
};

const std::vector<Panel>& Panels() {
  // The panels are built once on first use. Their order is the order of the multiplot, and the
  // first one's file names any gnuplot failure in WriteLogPlots.
  static const std::vector<Panel> panels = {
      {"log_altitude.png", "Altitude (alt)", "altitude, ft", "", {{3, false}}},
      {"log_speeds.png", "Speeds (TAS, IAS)", "speed, mph", "", {{1, false}, {2, false}}},
      {"log_attitude.png",
       "Attitude and rates (pitch, bank, roll, turn)",
       "pitch, bank: degrees",
       "roll, turn: degrees per second",
       {{4, false}, {8, false}, {9, true}, {7, true}}},
      {"log_engine.png",
       "Engine (prop, hp, thrst)",
       "hp: horsepower; thrst: lb",
       "prop: blade angle, degrees",
       {{11, false}, {12, false}, {10, true}}},
  };
  return panels;
}

// This caps the number of shaded rectangles per panel, which are gnuplot objects numbered 1 to
// 200, so a log full of gaps cannot flood the script.
constexpr int kMaxShadedGaps = 200;
// Below this many rows each sample is marked with a dot as well, so that a
// stretch of one row still shows.
constexpr std::size_t kDotsUpTo = 120;

// A gnuplot single-quoted string: only the quote itself needs doubling.
std::string GpString(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    // A newline would end the script line in the middle of the string, so it becomes a space.
    if (c == '\n' || c == '\r') c = ' ';
    out += c;
  }
  return out + "'";
}

std::string Number(double v) {
  char buffer[64];
  // to_chars gives the shortest text that reads back to the same double. 64 characters is ample,
  // and "NaN" is written only if the conversion fails.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : "NaN";
}

// A fresh folder under the system's temporary folder, removed with the object.
class Workspace {
 public:
  Workspace() {
    static unsigned counter = 0;
    const fs::path base = fs::temp_directory_path();
    // The clock stamp and a counter make names unlikely to repeat. create_directory fails when the
    // name already exists, so a clash simply tries the next name, giving up with an Error after
    // 102 attempts.
    for (int attempt = 0;; ++attempt) {
      const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
      path_ = base / ("panelhost-plot-" + std::to_string(stamp) + "-" + std::to_string(++counter));
      std::error_code ec;
      if (fs::create_directory(path_, ec)) return;
      if (attempt > 100) throw Error(path_.string() + ": cannot create a temporary folder");
    }
  }
  ~Workspace() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws, even while an Error is already
    // unwinding.
    fs::remove_all(path_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Where the lines of a plot stop: between two rows whose indices are not
// consecutive.
bool GapBetween(const FlightLogRow& a, const FlightLogRow& b) { return b.index != a.index + 1; }

// The data file: the index and the fifteen values per row, tab-separated; a
// blank line at every gap (gnuplot lifts its pen there) and NaN where a value
// is missing (which breaks the line too).
std::string DataText(const FlightLog& log) {
  // The header starts with "#", so gnuplot reads it as a comment.
  std::string out = "# seconds";
  for (std::size_t i = 1; i < kFlightLogColumns.size(); ++i) {
    out += '\t';
    out += kFlightLogColumns[i];
  }
  out += '\n';
  for (std::size_t r = 0; r < log.rows.size(); ++r) {
    const FlightLogRow& row = log.rows[r];
    // gnuplot breaks a line at a blank line, so each gap starts a new segment.
    if (r > 0 && GapBetween(log.rows[r - 1], row)) out += '\n';
    // The x value is the row's index times kSecondsPerSample, which matches the range that
    // CommonSettings sets.
    out += Number(row.index * kSecondsPerSample);
    for (double v : row.values) {
      out += '\t';
      out += std::isnan(v) ? std::string("NaN") : Number(v);
    }
    out += '\n';
  }
  return out;
}

bool HasValues(const FlightLog& log, int column) {
  return std::any_of(log.rows.begin(), log.rows.end(), [&](const FlightLogRow& row) {
    return !std::isnan(row.values[static_cast<std::size_t>(column - 1)]);
  });
}

// The commands that draw one panel; the terminal and output are set before.
std::string PanelScript(const FlightLog& log, const Panel& panel, const std::string& data,
                        const std::string& xrange) {
  std::ostringstream s;
  // One script draws every panel, so the previous panel's shading, label and fixed y range have to
  // be cleared first.
  s << "unset object\nunset label\nset autoscale y\nset autoscale y2\n";
  s << "set title " << GpString(panel.title) << "\n";
  s << "set ylabel " << GpString(panel.leftLabel) << "\n";
  s << "set xrange " << xrange << "\n";
  int shaded = 0;
  for (std::size_t r = 1; r < log.rows.size() && shaded < kMaxShadedGaps; ++r) {
    const FlightLogRow& a = log.rows[r - 1];
    const FlightLogRow& b = log.rows[r];
    // A backward or repeated index also counts as a gap, but only forward jumps are shaded, from
    // the last row before the gap to the first row after it.
    if (!GapBetween(a, b) || b.index <= a.index) continue;
    ++shaded;
    s << "set object " << shaded << " rect from first " << Number(a.index * kSecondsPerSample)
      << ", graph 0 to first " << Number(b.index * kSecondsPerSample)
      << ", graph 1 fillcolor rgb '#e4e4e4' fillstyle solid noborder behind\n";
  }
  const bool dots = log.rows.size() <= kDotsUpTo;
  std::vector<std::string> plots;
  bool right = false;
  for (const Series& series : panel.series) {
    // Series with no value at all are left out, so an all-NaN column adds neither a line nor a key
    // entry, nor by itself a right axis.
    if (!HasValues(log, series.column)) continue;
    right = right || series.rightAxis;
    std::string p =
        GpString(data) + " using 1:" + std::to_string(series.column + 1) +
        (series.rightAxis ? " axes x1y2" : " axes x1y1") +
        (dots ? " with linespoints pointtype 7 pointsize 0.4" : " with lines") +
        " linewidth 1.5 title " +
        GpString(std::string(kFlightLogColumns[static_cast<std::size_t>(series.column)]) +
                 (series.rightAxis ? " (right)" : ""));
    plots.push_back(p);
  }
  if (right) {
    s << "set y2tics\nset ytics nomirror\nset y2label " << GpString(panel.rightLabel) << "\n";
  } else {
    s << "unset y2tics\nset ytics mirror\nunset y2label\n";
  }
  if (plots.empty()) {
    // Nothing to draw: an empty frame that says so, not an error.
    s << "set yrange [-1:1]\nset label 1 'no values' at graph 0.5, graph 0.5 center\n"
      << "plot 1/0 notitle\nset autoscale y\n";
    return s.str();
  }
  s << "plot ";
  for (std::size_t i = 0; i < plots.size(); ++i) s << (i > 0 ? ", \\\n     " : "") << plots[i];
  s << "\n";
  return s.str();
}

std::string CommonSettings(const FlightLog& log, std::string& xrange) {
  // This reads front(), so the log must have rows, which both callers check first. The range uses
  // the smallest and largest index, not the first and last.
  std::int32_t lo = log.rows.front().index;
  std::int32_t hi = lo;
  for (const FlightLogRow& row : log.rows) {
    lo = std::min(lo, row.index);
    hi = std::max(hi, row.index);
  }
  // A single index would give gnuplot an empty range. It is widened by one sample each side, so
  // index 10 gives indices 9 to 11 times kSecondsPerSample.
  const double from = (lo == hi ? lo - 1.0 : lo) * kSecondsPerSample;
  const double to = (lo == hi ? hi + 1.0 : hi) * kSecondsPerSample;
  xrange = std::string("[").append(Number(from)).append(":").append(Number(to)).append("]");
  // Fixed margins line the panels up on one index axis; names are printed as
  // they are (no enhanced-text markup, where "_" would mean a subscript).
  return "set datafile separator '\\t'\n"
         "set lmargin 11\nset rmargin 24\n"
         "set grid lc rgb '#d0d0d0'\n"
         "set key outside right top vertical\n"
         "set xlabel 'time since recording started, s (sample index x 0.5 s: one sample "
         "every 9 ticks at 18 per second)'\n"
         "set border lc rgb '#404040'\n";
}

// Runs gnuplot on the script; returns normally only when it succeeded. Errors
// name `output`, the picture being made.
void RunGnuplot(const fs::path& script, const fs::path& messages, const std::string& output) {
  const auto gnuplot = FindProgram("gnuplot");
  if (!gnuplot) {
    throw Error(output +
                ": cannot draw the plot: gnuplot is not installed (Debian package gnuplot-nox)");
  }
#ifdef _WIN32
  (void)messages;
  // The script path is quoted so that a path with spaces arrives as a single argument. gnuplot's
  // messages are not captured on this branch.
  const std::string quoted = std::string("\"").append(script.string()).append("\"");
  const std::string program = gnuplot->string();
  const intptr_t status = _spawnl(_P_WAIT, program.c_str(), "gnuplot", quoted.c_str(), nullptr);
  if (status == -1) throw Error(output + ": cannot start gnuplot");
  if (status != 0) {
    throw Error(output + ": gnuplot failed (exit status " + std::to_string(status) + ")");
  }
#else
  // gnuplot's output and errors both go to the messages file. O_CLOEXEC keeps the descriptor out
  // of any other program started later.
  const int log = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) throw Error(output + ": cannot write " + messages.string());
  ChildEnd end;
  try {
    ChildProcess child = ChildProcess::Start({{gnuplot->string(), script.string()}, {}, log, log});
    // The parent's copy is closed once the child holds its own. The catch closes it too, so the
    // descriptor is released on both paths.
    close(log);
    end = child.Wait();
  } catch (const Error& e) {
    close(log);
    throw Error(output + ": cannot start gnuplot: " + e.what());
  }
  if (end.Clean()) return;
  // gnuplot's own words, the last few lines of them.
  std::ifstream in(messages);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the last 600 characters are kept, because gnuplot's final lines name the error.
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  const std::string how = end.signal == 0 ? "exit status " + std::to_string(end.exitStatus)
                                          : "killed by signal " + std::to_string(end.signal);
  throw Error(output + ": gnuplot failed (" + how + ")" + (text.empty() ? "" : ":\n" + text));
#endif
}

std::string ReadPng(const fs::path& file, const std::string& output) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing, empty or truncated file fails this check on the PNG signature, so it is never
  // copied over the target.
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    throw Error(output + ": gnuplot wrote no PNG picture");
  }
  return bytes;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing before the check surfaces any error from the final flush.
  out.close();
  if (!out) throw Error(path.string() + ": cannot write");
}

}  // namespace

void WriteLogPlot(const FlightLog& log, const std::string& path) {
  // An empty log is an Error here, whereas WriteLogPlots returns an empty list.
  if (log.rows.empty()) throw Error(path + ": cannot draw the plot: " + log.name + " has no rows");
  Workspace work;
  const fs::path data = work.path() / "log.tsv";
  const fs::path picture = work.path() / "plot.png";
  WriteText(data, DataText(log));
  std::string xrange;
  std::string script = CommonSettings(log, xrange);
  // The noenhanced option prints column names with "_" as written rather than as subscripts.
  script += "set terminal pngcairo size 1100,1400 font 'Sans,10' noenhanced\n";
  script += "set output " + GpString(picture.string()) + "\n";
  // Four rows and one column stack the panels top to bottom in Panels() order, all sharing the
  // single xrange.
  script += "set multiplot layout 4,1 title " + GpString(log.name) + "\n";
  for (const Panel& panel : Panels()) script += PanelScript(log, panel, data.string(), xrange);
  script += "unset multiplot\nset output\n";
  WriteText(work.path() / "plot.gp", script);
  // gnuplot errors name the target path, even though it writes to the workspace.
  RunGnuplot(work.path() / "plot.gp", work.path() / "gnuplot.txt", path);
  // The target is replaced only after gnuplot succeeded and the PNG passed its check.
  WriteFileReplacing(path, ReadPng(picture, path));
}

std::vector<Figure> WriteLogPlots(const FlightLog& log, const std::string& folder) {
  if (log.rows.empty()) return {};
  Workspace work;
  const fs::path data = work.path() / "log.tsv";
  WriteText(data, DataText(log));
  std::string xrange;
  std::string script = CommonSettings(log, xrange);
  script += "set terminal pngcairo size 1000,340 font 'Sans,10' noenhanced\n";
  for (const Panel& panel : Panels()) {
    // Each panel switches the output file before drawing, so one gnuplot run writes all four
    // pictures.
    script += "set output " + GpString((work.path() / panel.file).string()) + "\n";
    script += PanelScript(log, panel, data.string(), xrange);
  }
  script += "set output\n";
  WriteText(work.path() / "plots.gp", script);
  const std::string first = (fs::path(folder) / Panels().front().file).string();
  RunGnuplot(work.path() / "plots.gp", work.path() / "gnuplot.txt", first);
  std::error_code ec;
  // An error creating the folder is ignored here; any write failure surfaces from
  // WriteFileReplacing below.
  fs::create_directories(folder, ec);
  std::vector<Figure> figures;
  for (const Panel& panel : Panels()) {
    const std::string target = (fs::path(folder) / panel.file).string();
    // Each picture is checked and installed in turn, so an Error on one leaves the panels before
    // it already written.
    WriteFileReplacing(target, ReadPng(work.path() / panel.file, target));
    figures.push_back({panel.file, panel.title});
  }
  return figures;
}

}  // namespace panelhost

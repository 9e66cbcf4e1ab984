/*
 * Turns scenario text into a Scenario, one statement per non-blank line. NextLine splits a line
 * into words with '#' comments dropped, and Statement finds the first word's row in kStatements,
 * checks the word count and calls that row's reader. The reader uses the parser's number, time,
 * variable, channel and gauge helpers. After the last line, Run checks that the required
 * statements came, attaches wraps to their channels, rejects events after the last frame and sorts
 * everything by time. Each problem throws an Error naming the file and, where there is one, the
 * line.
 */
#include "host/formats/scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "host/core/host.h"  // the data block size, a constant

namespace panelhost {

namespace {

// Input limits checked while reading: bytes per line, table columns and rows, the largest time in
// seconds (48 hours, 172800), and pixels for panel sizes and coordinates.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kMaxColumns = 256;
constexpr std::size_t kMaxRows = 1'000'000;
constexpr double kMaxDuration = 48 * 3600.0;
constexpr int kMaxPanel = 8192;
constexpr std::size_t kMaxCaption = 60;

// A number as a person writes it: 172800, 0.5 (no trailing zeros).
std::string FormatNumber(double v) {
  // %g keeps six significant digits and drops trailing zeros, so 172800 prints as "172800" and 0.5
  // as "0.5"; a seven-digit value such as 1728000 switches to "1.728e+06".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

}  // namespace

// Reads a scenario statement by statement: each line's first word picks its
// row of the grammar (kStatements, below), which checks how many words the
// line has and reads it.
class ScenarioParser {
 public:
  // text_ is only a view, so the text must outlive the parser; ParseScenario builds the parser and
  // runs it within one expression, which guarantees that.
  ScenarioParser(std::string_view text, std::string file) : text_(text) {
    s_.file = std::move(file);
  }

  Scenario Run() {
    while (NextLine()) Statement();
    RequireStatements();
    ApplyWraps();
    RejectLateEvents();
    SortByTime();
    return std::move(s_);
  }

  // What the keywords' readers use.
  Scenario& scenario() { return s_; }
  const std::vector<std::string>& words() const { return words_; }
  const std::string& word(std::size_t index) const { return words_[index]; }
  int line() const { return line_; }
  // A line of 0 leaves the ":LINE" part out; the end-of-file checks use it because no single line
  // is at fault.
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw Error(s_.file + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message);
  }
  [[noreturn]] void Fail(const std::string& message) const { Fail(line_, message); }
  // The current statement's usage line as the problem.
  [[noreturn]] void FailUsage() const { Fail("usage: " + std::string(statement_->usage)); }
  // Splits the next non-blank line into words, comments removed.
  bool NextLine();
  double Number(std::size_t index, const char* what) const;
  int Integer(std::size_t index, const char* what, int low, int high) const;
  double Time(std::size_t index) const;
  ScenarioVariable Variable(const std::string& w) const;
  // Fails if the variable already has a channel, so each variable is given by exactly one set or
  // one table column.
  ScenarioChannel& Channel(const ScenarioVariable& v);
  std::size_t GaugeIndex(const std::string& id) const;
  void AddWrap(const ScenarioVariable& variable, double period) {
    // The line is stored with the wrap so ApplyWraps can still report at the wrap's own line after
    // the whole text is read.
    wraps_.push_back({variable, period, line_});
  }

 private:
  void Statement();
  void RequireStatements() const;
  void ApplyWraps();
  void RejectLateEvents() const;
  void SortByTime();

  struct Wrap {
    ScenarioVariable variable;
    double period;
    int line;
  };
  std::vector<Wrap> wraps_;
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 0;
  std::vector<std::string> words_;
  // Points into kStatements at the row of the statement being read.
  const ScenarioStatement* statement_ = nullptr;
  Scenario s_;
};

namespace {

// Capture names become NAME.png, so only letters, digits, '_' and '-' are allowed: no dots, spaces
// or path separators.
constexpr std::string_view kCaptureNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";

// One reader per keyword; each is called with the line's word count already
// within its row's bounds.

void ParsePanel(ScenarioParser& p) {
  Scenario& s = p.scenario();
  // Integer's range starts at 1, so width is nonzero once a panel is read; a width of 0 here means
  // no panel came yet.
  if (s.width != 0) p.Fail("a second panel statement");
  s.width = p.Integer(1, "width", 1, kMaxPanel);
  s.height = p.Integer(2, "height", 1, kMaxPanel);
  if (p.words().size() == 3) return;
  if (p.words().size() != 5 || p.word(3) != "background") p.FailUsage();
  const std::string& c = p.word(4);
  unsigned value = 0;
  // Read as hexadecimal, and the size check requires exactly six digits: "ff8000" gives 0xFF8000,
  // stored as 0xFFFF8000 with the top byte set.
  const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), value, 16);
  if (c.size() != 6 || ec != std::errc() || end != c.data() + c.size())
    p.Fail("background colour must be RRGGBB");
  s.background = 0xFF000000u | value;
}

void ParseGauge(ScenarioParser& p) {
  // Statement has already checked for 7 to 9 words; word 4 must be the literal "at".
  if (p.word(4) != "at") p.FailUsage();
  Scenario& s = p.scenario();
  ScenarioGauge g;
  g.id = p.word(1);
  for (const auto& other : s.gauges) {
    if (other.id == g.id) p.Fail("gauge id \"" + g.id + "\" is used twice");
  }
  g.module = p.word(2);
  if (g.module.find_first_of("/\\") != std::string::npos)
    p.Fail("MODULE is a module name, not a path");
  g.gauge = p.word(3);
  g.x = p.Integer(5, "x", -kMaxPanel, kMaxPanel);
  g.y = p.Integer(6, "y", -kMaxPanel, kMaxPanel);
  // Eight words, or nine without "scale" as word 7, fail with the usage line.
  if (p.words().size() > 7) {
    if (p.words().size() != 9 || p.word(7) != "scale") p.FailUsage();
    g.scale = p.Number(8, "scale");
    if (g.scale < 0.05 || g.scale > 8) p.Fail("scale must lie between 0.05 and 8");
  }
  g.line = p.line();
  s.gauges.push_back(std::move(g));
}

void ParseCaption(ScenarioParser& p) {
  // GaugeIndex fails on an unknown id, so a caption must come after its gauge statement.
  ScenarioGauge& g = p.scenario().gauges[p.GaugeIndex(p.word(1))];
  if (!g.caption.empty()) p.Fail("gauge \"" + g.id + "\" has a caption already");
  std::string text = p.word(2);
  // The words are rejoined with single spaces, so runs of spaces or tabs collapse, and a '#' in
  // the caption has already cut it as a comment.
  for (std::size_t i = 3; i < p.words().size(); ++i) text += " " + p.word(i);
  if (text.size() > kMaxCaption)
    p.Fail("a caption has at most " + std::to_string(kMaxCaption) + " characters");
  // The unsigned cast catches bytes 0x80 and above whether char is signed or not; c < 0x20 rejects
  // control characters.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c < 0x20; }))
    p.Fail("a caption is printable ASCII text");
  g.caption = text;
}

void ParseDuration(ScenarioParser& p) {
  Scenario& s = p.scenario();
  s.duration = p.Time(1);
  // Time has already limited the value to 0 through 172800, so this rejects only 0;
  // RequireStatements also treats a duration of 0 as not given.
  if (s.duration <= 0) p.Fail("duration must be positive");
}

void ParseAnimate(ScenarioParser& p) {
  Scenario& s = p.scenario();
  s.animate = p.Number(1, "interval");
  if (s.animate < 0 || s.animate > 3600) p.Fail("interval must lie between 0 and 3600 seconds");
}

void ParseSet(ScenarioParser& p) {
  ScenarioChannel& c = p.Channel(p.Variable(p.word(1)));
  // A single point at time 0: Interpolate holds it flat at every time.
  c.points.emplace_back(0.0, p.Number(2, "value"));
}

// The table's rows follow its statement, up to a line "end".
void ParseTable(ScenarioParser& p) {
  // The number of columns is the word count less the keyword; the row's minimum of 2 words
  // guarantees at least one column.
  if (p.words().size() - 1 > kMaxColumns)
    p.Fail("a table has at most " + std::to_string(kMaxColumns) + " columns");
  std::vector<std::size_t> columns;
  // Indices into channels are kept rather than references, because each later Channel call's
  // push_back may reallocate the vector.
  for (std::size_t i = 1; i < p.words().size(); ++i) {
    p.Channel(p.Variable(p.word(i)));
    columns.push_back(p.scenario().channels.size() - 1);
  }
  const int start = p.line();
  // Starting at -1 lets a first row at time 0 pass; rows at 0, 0.5, 0.5 fail at the third.
  double last = -1;
  std::size_t rows = 0;
  while (true) {
    // Reaching the end of the text inside a table is reported at the table statement's line.
    if (!p.NextLine()) p.Fail(start, "table has no \"end\"");
    if (p.word(0) == "end") {
      if (p.words().size() != 1) p.Fail("usage: end");
      break;
    }
    if (p.words().size() != columns.size() + 1) {
      p.Fail("row has " + std::to_string(p.words().size()) + " fields, the table has " +
             std::to_string(columns.size() + 1) + " (time and " + std::to_string(columns.size()) +
             " values)");
    }
    if (++rows > kMaxRows) p.Fail("a table has at most " + std::to_string(kMaxRows) + " rows");
    const double t = p.Time(0);
    if (t <= last) p.Fail("row times must increase");
    last = t;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      p.scenario().channels[columns[c]].points.emplace_back(t, p.Number(c + 1, "value"));
    }
  }
  // An "end" directly after the table statement leaves the new channels with no points, which is
  // rejected here.
  if (rows == 0) p.Fail(start, "table has no rows");
}

void ParseWrap(ScenarioParser& p) {
  const ScenarioVariable variable = p.Variable(p.word(1));
  const double period = p.Number(2, "period");
  // The wrap is only recorded here; ApplyWraps attaches it to its channel after the last line.
  p.AddWrap(variable, period);
  if (period <= 0) p.Fail("period must be positive");
}

void ParseClick(ScenarioParser& p) {
  ScenarioClick c;
  // Event times are checked against the duration only in RejectLateEvents, since the duration
  // statement may come later in the file.
  c.time = p.Time(1);
  c.gauge = p.GaugeIndex(p.word(2));
  c.x = p.Integer(3, "x", -kMaxPanel, kMaxPanel);
  c.y = p.Integer(4, "y", -kMaxPanel, kMaxPanel);
  if (p.words().size() == 6) {
    if (p.word(5) != "held") p.FailUsage();
    c.held = true;
  }
  c.line = p.line();
  p.scenario().clicks.push_back(c);
}

void ParseCapture(ScenarioParser& p) {
  const std::string& name = p.word(2);
  // The name is checked before the time, so a bad name is reported first, even when the time is
  // bad as well.
  if (name.find_first_not_of(kCaptureNameCharacters) != std::string::npos) {
    p.Fail("capture names use letters, digits, '_' and '-' only");
  }
  for (const auto& c : p.scenario().captures) {
    if (c.name == name) p.Fail("capture \"" + name + "\" is named twice");
  }
  p.scenario().captures.push_back({p.Time(1), name, p.line()});
}

void ParseFail(ScenarioParser& p) {
  if (p.word(3) != "on" && p.word(3) != "off") p.FailUsage();
  const double time = p.Time(1);
  // The range check runs before the cast, so the key is always between 1 and 2^30.
  const auto key = static_cast<std::uint32_t>(p.Integer(2, "failure key", 1, 1 << 30));
  p.scenario().failures.push_back({time, key, p.word(3) == "on", p.line()});
}

// As a row's maxWords it means "no upper bound".
constexpr std::size_t kAnyWords = std::numeric_limits<std::size_t>::max();

// The grammar: one row per statement, read by the parser, its usage errors
// and `run --help` alike. Word counts include the keyword.
constexpr ScenarioStatement kStatements[] = {
    // The panel's size in pixels and its colour; exactly one.
    {"panel", "panel WIDTH HEIGHT [background RRGGBB]", 3, 5, ParsePanel},
    // A gauge of a module, placed on the panel; at least one.
    {"gauge", "gauge ID MODULE GAUGE at X Y [scale S]", 7, 9, ParseGauge},
    // A caption drawn under gauge ID.
    {"caption", "caption ID TEXT...", 3, kAnyWords, ParseCaption},
    // How long the scenario runs; exactly one.
    {"duration", "duration SECONDS", 2, 2, ParseDuration},
    // Time between frames of the animation (0: none).
    {"animate", "animate SECONDS", 2, 2, ParseAnimate},
    // A variable held constant from the start.
    {"set", "set VAR VALUE", 3, 3, ParseSet},
    // Columns of a table; rows "TIME VALUE VALUE ..." follow, linear in
    // between and held flat beyond the first and last row, up to "end".
    {"table", "table VAR VAR ...", 2, kAnyWords, ParseTable},
    // VAR's values taken modulo PERIOD after interpolation (a heading that
    // runs on past 360 in a table passes 0 smoothly).
    {"wrap", "wrap VAR PERIOD", 3, 3, ParseWrap},
    // A mouse event at gauge pixel (X, Y).
    {"click", "click TIME ID X Y [held]", 5, 6, ParseClick},
    // A snapshot of the panel as NAME.png.
    {"capture", "capture TIME NAME", 3, 3, ParseCapture},
    // A host failure switched on or off.
    {"fail", "fail TIME KEY on|off", 4, 4, ParseFail},
};

}  // namespace

std::span<const ScenarioStatement> ScenarioStatements() { return kStatements; }

void ScenarioParser::Statement() {
  const std::string& verb = words_[0];
  // A table's reader consumes its own "end", so one reaching Statement belongs to no table.
  if (verb == "end") Fail("\"end\" without a table");
  const auto* row = std::find_if(std::begin(kStatements), std::end(kStatements),
                                 [&verb](const ScenarioStatement& r) { return r.verb == verb; });
  if (row == std::end(kStatements)) Fail("unknown statement \"" + verb + "\"");
  statement_ = row;
  // For example, "panel 800 600 background" has 4 words, within 3 to 5, and passes this check;
  // ParsePanel then rejects it with the usage line.
  if (words_.size() < row->minWords || words_.size() > row->maxWords) FailUsage();
  row->parse(*this);
}

bool ScenarioParser::NextLine() {
  while (pos_ < text_.size()) {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    // Blank and comment-only lines still count toward line_, so messages give the file's own line
    // numbers; pos_ may pass the text's size on the last line, which ends the loop.
    pos_ = end + 1;
    ++line_;
    // The length is checked before the comment is cut, so a long comment line fails too.
    if (line.size() > kMaxLine) Fail("line longer than " + std::to_string(kMaxLine) + " bytes");
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    words_.clear();
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      if (j > i) words_.emplace_back(line.substr(i, j - i));
      i = j;
    }
    if (!words_.empty()) return true;
  }
  return false;
}

double ScenarioParser::Number(std::size_t index, const char* what) const {
  if (index >= words_.size()) Fail(std::string("missing ") + what);
  const std::string& w = words_[index];
  double value = 0;
  // from_chars accepts no leading '+' and no spaces; "inf" and "nan" parse but fail the finite
  // check, and trailing text such as "5s" fails the end check.
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
  if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(value)) {
    Fail(std::string(what) + " \"" + w + "\" is not a finite number");
  }
  return value;
}

int ScenarioParser::Integer(std::size_t index, const char* what, int low, int high) const {
  const double v = Number(index, what);
  // 2.5 fails the floor test and 1e3 passes as 1000; the range check comes before the cast, so the
  // cast always stays in int range.
  if (v != std::floor(v) || v < low || v > high) {
    Fail(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
         std::to_string(high));
  }
  return static_cast<int>(v);
}

double ScenarioParser::Time(std::size_t index) const {
  const double t = Number(index, "time");
  if (t < 0 || t > kMaxDuration) Fail("time must lie between 0 and " + FormatNumber(kMaxDuration));
  return t;
}

ScenarioVariable ScenarioParser::Variable(const std::string& w) const {
  ScenarioVariable v;
  std::string digits = w;
  // "word:8" selects data-block offset 8; any other word is read as a variable token.
  if (w.rfind("word:", 0) == 0) {
    v.word = true;
    digits = w.substr(5);
  }
  unsigned long long n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      n > 0xFFFFFFFFull) {
    Fail("\"" + w + "\" is neither a variable token nor word:OFFSET");
  }
  v.key = static_cast<std::uint32_t>(n);
  // A word offset must be a multiple of 4, with its four bytes inside the data block.
  if (v.word && (v.key % 4 != 0 || v.key + 4 > Host::kDataBlockBytes)) {
    Fail("word offset " + digits + " is not a word of the " +
         std::to_string(Host::kDataBlockBytes) + "-byte data block");
  }
  // Plain tokens 0 and 1 are rejected, so a plain token is at least 2.
  if (!v.word && v.key == 0) Fail("variable token 0 means no variable");
  if (!v.word && v.key == 1) Fail("token 1 is the tick counter, driven by the host");
  return v;
}

ScenarioChannel& ScenarioParser::Channel(const ScenarioVariable& v) {
  for (auto& c : s_.channels) {
    if (c.variable == v)
      Fail("variable " + std::string(v.word ? "word:" : "") + std::to_string(v.key) +
           " is set twice");
  }
  s_.channels.push_back({v, {}});
  return s_.channels.back();
}

std::size_t ScenarioParser::GaugeIndex(const std::string& id) const {
  for (std::size_t i = 0; i < s_.gauges.size(); ++i) {
    if (s_.gauges[i].id == id) return i;
  }
  Fail("no gauge with id \"" + id + "\" (declare it with a gauge statement first)");
}

// A panel read has a width of at least 1 and a duration read is positive, so zero values here mean
// the statement never came.
void ScenarioParser::RequireStatements() const {
  if (s_.width == 0) Fail(0, "no panel statement");
  if (s_.gauges.empty()) Fail(0, "no gauge statement");
  if (s_.duration <= 0) Fail(0, "no duration statement");
}

// Wraps are applied once every set and table is read, wherever they stand.
void ScenarioParser::ApplyWraps() {
  for (const Wrap& w : wraps_) {
    auto it = std::find_if(s_.channels.begin(), s_.channels.end(),
                           [&w](const ScenarioChannel& c) { return c.variable == w.variable; });
    if (it == s_.channels.end()) Fail(w.line, "wrap names a variable no set or table gives");
    // ParseWrap rejects non-positive periods, so a positive wrap can only have been set by an
    // earlier wrap in this loop.
    if (it->wrap > 0) Fail(w.line, "variable wrapped twice");
    it->wrap = w.period;
  }
}

// An event later than the last frame would silently never happen.
void ScenarioParser::RejectLateEvents() const {
  const double last = s_.LastFrameTime();
  auto late = [&](double time, int line, const std::string& what) {
    // The small tolerance lets an event at exactly the last frame time pass despite rounding in
    // LastFrameTime's division.
    if (time <= last + 1e-9) return;
    // Longer messages are cut to fit the 160-byte buffer by snprintf.
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s at %g s comes after the last frame (%.3f s; duration %g s)", what.c_str(),
                  time, last, s_.duration);
    Fail(line, text);
  };
  for (const auto& c : s_.clicks) late(c.time, c.line, "click");
  for (const auto& c : s_.captures) late(c.time, c.line, "capture \"" + c.name + "\"");
  for (const auto& f : s_.failures) late(f.time, f.line, "fail");
}

void ScenarioParser::SortByTime() {
  // Stable sorting keeps file order among equal times: two clicks at the same time stay in the
  // order they were written.
  auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
  std::stable_sort(s_.clicks.begin(), s_.clicks.end(), byTime);
  std::stable_sort(s_.captures.begin(), s_.captures.end(), byTime);
  std::stable_sort(s_.failures.begin(), s_.failures.end(), byTime);
  for (auto& c : s_.channels) {
    // Interpolate's binary search needs each channel's points in time order.
    std::stable_sort(c.points.begin(), c.points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

namespace {
double Interpolate(const std::vector<std::pair<double, double>>& points, double time) {
  if (points.empty()) return 0.0;
  // Times before the first point or after the last get that point's value, held flat.
  if (time <= points.front().first) return points.front().second;
  if (time >= points.back().first) return points.back().second;
  // upper_bound finds the first point later than time, so the point before it is at or before
  // time; strictly increasing table times keep t1 - t0 from being zero.
  const auto it = std::upper_bound(points.begin(), points.end(), time,
                                   [](double t, const auto& p) { return t < p.first; });
  const auto& [t1, v1] = *it;
  const auto& [t0, v0] = *(it - 1);
  // For points (0, 10) and (10, 30) at time 2.5: 10 + 20 × 2.5 / 10 = 15.
  return v0 + (v1 - v0) * (time - t0) / (t1 - t0);
}
}  // namespace

// A duration that is not a whole number of ticks is rounded up to one more frame.
int Scenario::Frames() const { return static_cast<int>(std::ceil(duration * kTicksPerSecond)); }

double Scenario::LastFrameTime() const {
  // Frames are numbered from 0, so the last one is at (Frames − 1) / kTicksPerSecond; the max
  // keeps a zero-frame scenario at 0 rather than negative.
  return static_cast<double>(std::max(Frames() - 1, 0)) / kTicksPerSecond;
}

double ScenarioChannel::At(double time) const {
  const double v = Interpolate(points, time);
  if (wrap <= 0) return v;
  const double r = std::fmod(v, wrap);
  // fmod keeps the sign of v, so a negative remainder is shifted up: with a wrap of 360, −10 gives
  // 350 and 370 gives 10.
  return r < 0 ? r + wrap : r;
}

Scenario ParseScenario(std::string_view text, const std::string& file) {
  return ScenarioParser(text, file).Run();
}

Scenario LoadScenario(const std::string& path) {
  // Opened in binary mode so CR characters reach NextLine, which treats them as separators; the
  // whole file is read into memory before parsing.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(path + ": cannot read the scenario file");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScenario(text.str(), path);
}

}  // namespace panelhost

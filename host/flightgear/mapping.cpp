/*
 * Parses the mapping text into a Mapping one line at a time. Each line loses anything after "#"
 * and is split on whitespace into a RowReader, whose checks throw Error "FILE:LINE: problem" at
 * the first fault. ReadRead, ReadHold and ReadKey append rows to the Mapping that the reader
 * refers to. Property paths are stored once in Mapping::properties, and rows keep indices into it.
 * ProtocolFile then emits properties and controls as generic-protocol chunks in that same order,
 * so the feed's fields and the control datagrams line up with those vectors.
 */
#include "host/flightgear/mapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/core/error.h"
#include "host/core/host.h"

namespace panelhost::flightgear {

namespace {

// "%.10g" keeps ten significant digits and drops trailing zeros, so 0.5 prints "0.5" and
// 16384/2700 prints "6.068148148".
std::string FormatNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// One line of the table, split into words, with what reads them.
class RowReader {
 public:
  RowReader(Mapping& mapping, std::vector<std::string> words, int line)
      : m_(mapping), w_(std::move(words)), line_(line) {}

  [[noreturn]] void Fail(const std::string& problem) const {
    throw Error(m_.file + ":" + std::to_string(line_) + ": " + problem);
  }
  // Counts include the verb, so "aircraft NAME" needs exactly 2.
  void Words(std::size_t least, std::size_t most, std::string_view usage) const {
    if (w_.size() < least || w_.size() > most) Fail("expected \"" + std::string(usage) + "\"");
  }
  const std::string& operator[](std::size_t i) const { return w_[i]; }
  std::size_t size() const { return w_.size(); }
  int line() const { return line_; }

  // A number, or a product A*B or quotient A/B of two.
  double Number(std::size_t i, std::string_view what) const {
    const std::string& text = w_[i];
    const std::size_t op = text.find_first_of("*/");
    auto read = [&](std::string_view part) {
      double v = 0;
      const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
      if (part.empty() || ec != std::errc() || end != part.data() + part.size() ||
          !std::isfinite(v))
        Fail(std::string(what) + " \"" + text + "\" is not a number (nor A*B, A/B)");
      return v;
    };
    if (op == std::string::npos) return read(text);
    const double a = read(std::string_view(text).substr(0, op));
    const double b = read(std::string_view(text).substr(op + 1));
    if (text[op] == '*') return a * b;
    if (b == 0) Fail(std::string(what) + " \"" + text + "\" divides by 0");
    return a / b;
  }

  // With the "word:" prefix the rest is a byte offset that must be a multiple of 4 with four bytes
  // inside Host::kDataBlockBytes; otherwise it is a token of at least 2. SourceOf already sees the
  // reads and holds added so far, so a variable named by two rows fails here.
  VariableKey Variable(std::size_t i) const {
    std::string digits = w_[i];
    VariableKey v;
    if (digits.rfind("word:", 0) == 0) {
      v.word = true;
      digits.erase(0, 5);
    }
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        n > 0xFFFFFFFFull || (!v.word && n < 2))
      Fail("\"" + w_[i] + "\" is neither a variable token (2 or more) nor word:OFFSET");
    v.key = static_cast<std::uint32_t>(n);
    if (v.word && (v.key % 4 != 0 || v.key + 4 > Host::kDataBlockBytes))
      Fail("word offset " + digits + " is not a word of the data block");
    if (!m_.SourceOf(v).empty()) Fail("variable " + w_[i] + " is mapped twice");
    return v;
  }

  // A path already named returns its existing index, so properties keeps each path once, in the
  // order first named. The character check keeps <, > and & out of paths, which lets ProtocolFile
  // insert them into XML unescaped.
  std::size_t Property(std::size_t i) const {
    const std::string& p = w_[i];
    const bool plain = std::all_of(p.begin(), p.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' ||
             c == '[' || c == ']' || c == '.';
    });
    if (p.size() < 2 || p[0] != '/' || !plain)
      Fail("\"" + p + "\" is not a FlightGear property path (/a/b[1]/c)");
    auto it = std::find(m_.properties.begin(), m_.properties.end(), p);
    if (it != m_.properties.end()) return static_cast<std::size_t>(it - m_.properties.begin());
    m_.properties.push_back(p);
    return m_.properties.size() - 1;
  }

 private:
  Mapping& m_;
  std::vector<std::string> w_;
  int line_;
};

void ReadRead(Mapping& m, const RowReader& r) {
  constexpr std::string_view kUsage =
      "read VAR PROPERTY [wrap P] [scale F] [offset O] | read VAR PROPERTY bit N";
  // Three to nine words: the verb, VAR, PROPERTY and up to three option pairs.
  r.Words(3, 9, kUsage);
  ReadRow row;
  row.variable = r.Variable(1);
  row.property = r.Property(2);
  row.line = r.line();
  std::string seen;
  // Options are word/value pairs in any order, each at most once (tracked as space-prefixed words
  // in seen). A trailing lone word fails here; "read 5 /x wrap 360 scale 2" visits i=3 and i=5.
  for (std::size_t i = 3; i < r.size(); i += 2) {
    const std::string& word = r[i];
    if (i + 1 >= r.size()) r.Fail("\"" + word + "\" wants a value after it");
    if (seen.find(" " + word) != std::string::npos) r.Fail("\"" + word + "\" given twice");
    seen += " " + word;
    const bool bit = row.kind == ReadRow::Kind::kBit;
    if (word == "scale" && !bit) {
      row.scale = r.Number(i + 1, "scale");
    } else if (word == "offset" && !bit) {
      row.offset = r.Number(i + 1, "offset");
    } else if (word == "wrap" && !bit) {
      row.wrap = r.Number(i + 1, "wrap");
      if (row.wrap <= 0) r.Fail("wrap takes a period above 0");
    } else if (word == "bit" && i == 3 && r.size() == 5) {
      const double n = r.Number(i + 1, "bit");
      if (n != std::trunc(n) || n < 0 || n > 30) r.Fail("bit must be 0..30");
      row.kind = ReadRow::Kind::kBit;
      row.bit = static_cast<int>(n);
    } else {
      r.Fail("\"" + word + "\" here: expected " + std::string(kUsage));
    }
  }
  m.reads.push_back(row);
}

// A reason is required. The words from the fourth on are joined with single spaces, so "hold 7 0
// no  counterpart" keeps why "no counterpart".
void ReadHold(Mapping& m, const RowReader& r) {
  if (r.size() < 4) r.Fail("expected \"hold VAR VALUE WHY...\" (say why it is held)");
  HoldRow row{r.Variable(1), r.Number(2, "value"), r[3], r.line()};
  for (std::size_t i = 4; i < r.size(); ++i) row.why += " " + r[i];
  m.holds.push_back(row);
}

void ReadKey(Mapping& m, const RowReader& r) {
  if (r.size() < 4) r.Fail("expected \"key ID PROPERTY step DELTA MIN MAX | press SECONDS\"");
  KeyRow row;
  // The id goes through Number, so "2*3" is accepted as 6. It must be whole, from 1 to 0xFFFFFFFF,
  // and unused by any earlier key row.
  const double event = r.Number(1, "key event");
  if (event != std::trunc(event) || event < 1 || event > 0xFFFFFFFFu)
    r.Fail("key event \"" + r[1] + "\" is not a key event id");
  row.event = static_cast<std::uint32_t>(event);
  if (std::any_of(m.keys.begin(), m.keys.end(),
                  [&](const KeyRow& k) { return k.event == row.event; }))
    r.Fail("key event " + r[1] + " is mapped twice");
  row.property = r.Property(2);
  row.line = r.line();
  if (r[3] == "step") {
    r.Words(7, 7, "key ID PROPERTY step DELTA MIN MAX");
    row.delta = r.Number(4, "step");
    row.low = r.Number(5, "least value");
    row.high = r.Number(6, "greatest value");
    // MIN equal to MAX is allowed; the step then pins the property.
    if (row.low > row.high) r.Fail("the least value is above the greatest");
  } else if (r[3] == "press") {
    r.Words(5, 5, "key ID PROPERTY press SECONDS");
    row.kind = KeyRow::Kind::kPress;
    row.seconds = r.Number(4, "seconds");
    if (row.seconds <= 0 || row.seconds > 60) r.Fail("a press lasts more than 0 and at most 60 s");
  } else {
    r.Fail("\"" + r[3] + "\": a key event either steps a property or presses it");
  }
  m.keys.push_back(row);
  // Key rows on the same property share one control slot, ordered by first use; this order is the
  // input block's chunk order.
  if (std::find(m.controls.begin(), m.controls.end(), row.property) == m.controls.end())
    m.controls.push_back(row.property);
}

// Whether every key row on a control moves it in whole steps (then it goes
// to FlightGear as an int), or holds it (a bool).
const char* ControlType(const Mapping& m, std::size_t property) {
  // Any press row makes the control a bool. Otherwise it is an int only when every step row's
  // delta, low and high are whole: "step 1 0 4" gives int, "step 0.5 0 1" gives float.
  bool press = false, whole = true;
  for (const KeyRow& k : m.keys) {
    if (k.property != property) continue;
    press = press || k.kind == KeyRow::Kind::kPress;
    whole = whole && k.kind == KeyRow::Kind::kStep && k.delta == std::trunc(k.delta) &&
            k.low == std::trunc(k.low) && k.high == std::trunc(k.high);
  }
  return press ? "bool" : whole ? "int" : "float";
}

}  // namespace

double ReadRow::Convert(double value) const {
  // The value is truncated toward zero before the shift, so 6.9 with bit 1 reads 6 (binary 110)
  // and gives 1.
  if (kind == Kind::kBit) return ((static_cast<long long>(value) >> bit) & 1) != 0 ? 1.0 : 0.0;
  if (wrap > 0) {
    // fmod keeps the sign of value, so adding wrap back maps -30 with wrap 360 to 330. Scale 2 and
    // offset 1 then give 661.
    value = std::fmod(value, wrap);
    if (value < 0) value += wrap;
  }
  return value * scale + offset;
}

// Reads are searched before holds, and the first matching row wins. wrap 360, scale 0.5, offset -3
// reads "FlightGear /p mod 360 x 0.5 - 3".
std::string Mapping::SourceOf(VariableKey variable) const {
  for (const ReadRow& r : reads) {
    if (r.variable != variable) continue;
    std::string text = "FlightGear " + properties[r.property];
    if (r.kind == ReadRow::Kind::kBit) return text + " bit " + std::to_string(r.bit);
    if (r.wrap > 0) text += " mod " + FormatNumber(r.wrap);
    if (r.scale != 1) text += " x " + FormatNumber(r.scale);
    if (r.offset != 0) text += (r.offset > 0 ? " + " : " - ") + FormatNumber(std::fabs(r.offset));
    return text;
  }
  for (const HoldRow& h : holds) {
    if (h.variable == variable) return "held at " + FormatNumber(h.value) + ": " + h.why;
  }
  return "";
}

Mapping ParseMapping(std::string_view text, const std::string& file) {
  Mapping m;
  m.file = file;
  std::istringstream in{std::string(text)};
  std::string line;
  // Numbering counts blank and comment lines, so errors point at the file's own lines. Windows
  // line endings still parse, because >> treats '\r' as whitespace.
  for (int number = 1; std::getline(in, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    // Copied before w is moved into the reader.
    const std::string verb = w[0];
    RowReader r(m, std::move(w), number);
    if (verb == "aircraft") {
      r.Words(2, 2, "aircraft NAME");
      // A later aircraft row replaces an earlier one.
      m.aircraft = r[1];
    } else if (verb == "read") {
      ReadRead(m, r);
    } else if (verb == "hold") {
      ReadHold(m, r);
    } else if (verb == "key") {
      ReadKey(m, r);
    } else {
      r.Fail("\"" + verb + "\" is not a row of a mapping (aircraft, read, hold, key)");
    }
  }
  // A table with only hold or key rows is rejected.
  if (m.reads.empty()) throw Error(file + ": no \"read\" row: nothing would come from FlightGear");
  return m;
}

Mapping LoadMapping(const std::string& path) {
  // Opened in binary mode so the parser sees the bytes unchanged; path also serves as the FILE in
  // error messages.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(path + ": cannot read the mapping file");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMapping(text.str(), path);
}

std::string ProtocolFile(const Mapping& m) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!-- Written by panelhost from the mapping " +
      std::filesystem::path(m.file).filename().string() +
      ": panelhost serve reads the output and sends the input. -->\n"
      "<PropertyList>\n <generic>\n  <output>\n"
      "   <line_separator>newline</line_separator>\n"
      "   <var_separator>,</var_separator>\n";
  // This chunk has no node, only a format holding kFeedMagic, ahead of the paused and running
  // flags and the properties.
  xml += "   <chunk><name>magic</name><format>";
  xml += kFeedMagic;
  xml += "</format></chunk>\n";
  xml +=
      "   <chunk><name>paused</name><node>/sim/freeze/master</node><type>bool</type>"
      "<format>%d</format></chunk>\n";
  xml +=
      "   <chunk><name>running</name><node>/sim/fdm-initialized</node><type>bool</type>"
      "<format>%d</format></chunk>\n";
  for (const std::string& p : m.properties) {
    xml += "   <chunk><node>";
    xml += p;
    xml += "</node><type>double</type><format>%.10g</format></chunk>\n";
  }
  xml +=
      "  </output>\n  <input>\n   <line_separator>newline</line_separator>\n"
      "   <var_separator>,</var_separator>\n";
  // Each control's type comes from all the key rows on it, through ControlType.
  for (std::size_t c : m.controls) {
    xml += "   <chunk><node>";
    xml += m.properties[c];
    xml += "</node><type>";
    xml += ControlType(m, c);
    xml += "</type></chunk>\n";
  }
  xml += "  </input>\n </generic>\n</PropertyList>\n";
  return xml;
}

}  // namespace panelhost::flightgear

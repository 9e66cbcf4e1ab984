/*
 * Serialises the binary messages that the gauge process sends to the supervisor, frames them on a
 * pipe, and converts commands to and from the one-line text the supervisor writes. Each message
 * type's Encode writes its fields in a fixed order through fields::Writer, and its Decode reads
 * them back in exactly that order through fields::Reader. A frame is a 4-byte length that counts
 * the body plus one kind byte, then the kind, then the body; ReadMessage checks the length before
 * it reads. The kGrammar table drives command parsing and printing: ParseCommand checks word
 * counts and runs each verb's reader, and Command::Line looks up the verb's name through RowOf and
 * writes words in the same order.
 */
#include "host/serve/wire.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/core/child_process.h"
#include "host/core/fields.h"

namespace panelhost::serve {

namespace {

using fields::Reader;
using fields::Writer;

// The word flag goes first, then the key; GetKey must read them in that order.
void PutKey(Writer& w, VariableKey k) {
  w.Bool(k.word);
  w.U32(k.key);
}
VariableKey GetKey(Reader& r) {
  VariableKey k;
  k.word = r.Bool();
  k.key = r.U32();
  return k;
}

// Used by both Hello and GaugeReads, so their variable lists share one layout.
void PutRead(Writer& w, const ReadVariable& v) {
  PutKey(w, v.key);
  w.Text(v.meaning);
  w.Text(v.readBy);
  w.Text(v.source);
}
ReadVariable GetRead(Reader& r) {
  ReadVariable v;
  v.key = GetKey(r);
  v.meaning = r.Text();
  v.readBy = r.Text();
  v.source = r.Text();
  return v;
}

}  // namespace

// ---------------------------------------------------------------- messages

std::string Hello::Encode() const {
  Writer w;
  w.I32(width);
  w.I32(height);
  w.I32(frames);
  // Each gauge's eight fields must match the order read back in Hello::Decode.
  w.List(gauges, [](Writer& o, const GaugeInfo& g) {
    o.Text(g.id);
    o.Text(g.module);
    o.Text(g.gauge);
    o.I32(g.x);
    o.I32(g.y);
    o.I32(g.width);
    o.I32(g.height);
    o.F64(g.scale);
  });
  w.List(variables, PutRead);
  // Failure keys travel as bare U32 values.
  w.List(failures, [](Writer& o, std::uint32_t k) { o.U32(k); });
  w.Text(feed);
  return w.Take();
}

Hello Hello::Decode(std::string_view body) {
  Reader r(body, "hello message");
  Hello h;
  h.width = r.I32();
  h.height = r.I32();
  h.frames = r.I32();
  h.gauges = r.List<GaugeInfo>([](Reader& in) {
    GaugeInfo g;
    g.id = in.Text();
    g.module = in.Text();
    g.gauge = in.Text();
    g.x = in.I32();
    g.y = in.I32();
    g.width = in.I32();
    g.height = in.I32();
    g.scale = in.F64();
    return g;
  });
  h.variables = r.List<ReadVariable>(GetRead);
  h.failures = r.List<std::uint32_t>([](Reader& in) { return in.U32(); });
  h.feed = r.Text();
  r.End();
  return h;
}

std::string StartError::Encode() const {
  Writer w;
  w.Text(message);
  return w.Take();
}

StartError StartError::Decode(std::string_view body) {
  Reader r(body, "start error message");
  StartError e;
  e.message = r.Text();
  r.End();
  return e;
}

std::string Frame::Encode() const {
  Writer w;
  w.I32(tick);
  // Position and size travel as 16-bit fields, so only values from 0 to 65535 round-trip; Decode
  // widens them back to int.
  w.List(tiles, [](Writer& o, const Tile& t) {
    o.U16(t.index);
    o.U16(static_cast<std::uint32_t>(t.x));
    o.U16(static_cast<std::uint32_t>(t.y));
    o.U16(static_cast<std::uint32_t>(t.width));
    o.U16(static_cast<std::uint32_t>(t.height));
    o.Text(t.png);
  });
  return w.Take();
}

Frame Frame::Decode(std::string_view body) {
  Reader r(body, "frame message");
  Frame f;
  f.tick = r.I32();
  f.tiles = r.List<Tile>([](Reader& in) {
    Tile t;
    t.index = in.U16();
    t.x = static_cast<int>(in.U16());
    t.y = static_cast<int>(in.U16());
    t.width = static_cast<int>(in.U16());
    t.height = static_cast<int>(in.U16());
    t.png = in.Text();
    return t;
  });
  r.End();
  return f;
}

std::string State::Encode() const {
  Writer w;
  w.I32(tick);
  w.Bool(playing);
  w.I32(speed);
  w.Bool(engineRunning);
  w.F64(rpm);
  w.List(values, [](Writer& o, double v) { o.F64(v); });
  w.Bool(fed);
  // The feed block is written only when fed is true; Decode reads the same flag to decide whether
  // to read it, and otherwise leaves feed at its defaults.
  if (fed) {
    w.Bool(feed.connected);
    w.Bool(feed.lost);
    w.U32(feed.silentMs);
    w.Bool(feed.paused);
    w.Bool(feed.starting);
    w.U32(feed.lines);
    w.U32(feed.malformed);
    w.U32(feed.foreign);
    w.U32(feed.unsent);
    w.Text(feed.firstMalformed);
  }
  return w.Take();
}

State State::Decode(std::string_view body) {
  Reader r(body, "state message");
  State s;
  s.tick = r.I32();
  s.playing = r.Bool();
  s.speed = r.I32();
  s.engineRunning = r.Bool();
  s.rpm = r.F64();
  s.values = r.List<double>([](Reader& in) { return in.F64(); });
  s.fed = r.Bool();
  if (s.fed) {
    s.feed.connected = r.Bool();
    s.feed.lost = r.Bool();
    s.feed.silentMs = r.U32();
    s.feed.paused = r.Bool();
    s.feed.starting = r.Bool();
    s.feed.lines = r.U32();
    s.feed.malformed = r.U32();
    s.feed.foreign = r.U32();
    s.feed.unsent = r.U32();
    s.feed.firstMalformed = r.Text();
  }
  r.End();
  return s;
}

bool Events::operator==(const Events& o) const {
  // The four-iterator std::equal also requires both key lists to have the same length; keys
  // compare by id and parameter only.
  return tick == o.tick && sounds == o.sounds && problems == o.problems &&
         std::equal(keys.begin(), keys.end(), o.keys.begin(), o.keys.end(),
                    [](const KeyEvent& a, const KeyEvent& b) {
                      return a.id == b.id && a.parameter == b.parameter;
                    });
}

std::string Events::Encode() const {
  Writer w;
  w.I32(tick);
  w.List(keys, [](Writer& o, const KeyEvent& k) {
    o.U32(k.id);
    o.U32(k.parameter);
  });
  w.List(sounds, [](Writer& o, const SoundEvent& s) {
    o.Text(s.operation);
    o.Text(s.path);
    o.I32(s.result);
  });
  w.List(problems, [](Writer& o, const std::string& p) { o.Text(p); });
  return w.Take();
}

Events Events::Decode(std::string_view body) {
  Reader r(body, "events message");
  Events e;
  e.tick = r.I32();
  e.keys = r.List<KeyEvent>([](Reader& in) {
    // The id is read before the parameter, matching the order Encode writes them.
    const std::uint32_t id = in.U32();
    return KeyEvent{id, in.U32()};
  });
  e.sounds = r.List<SoundEvent>([](Reader& in) {
    SoundEvent s;
    s.operation = in.Text();
    s.path = in.Text();
    s.result = in.I32();
    return s;
  });
  e.problems = r.List<std::string>([](Reader& in) { return in.Text(); });
  r.End();
  return e;
}

std::string Reply::Encode() const {
  Writer w;
  // Narrowed to 32 bits; parsed request ids lie between 0 and 0x7FFFFFFF, so they fit.
  w.I32(static_cast<std::int32_t>(request));
  w.Bool(found);
  w.U32(gauge);
  w.I32(x);
  w.I32(y);
  w.Bool(hit);
  w.Bool(area);
  w.U32(cursor);
  w.U32(help);
  w.U32(mask);
  return w.Take();
}

Reply Reply::Decode(std::string_view body) {
  Reader r(body, "reply message");
  Reply p;
  p.request = r.I32();
  p.found = r.Bool();
  p.gauge = r.U32();
  p.x = r.I32();
  p.y = r.I32();
  p.hit = r.Bool();
  p.area = r.Bool();
  p.cursor = r.U32();
  p.help = r.U32();
  p.mask = r.U32();
  r.End();
  return p;
}

std::string GaugeReads::Encode() const {
  Writer w;
  w.List(variables, PutRead);
  return w.Take();
}

GaugeReads GaugeReads::Decode(std::string_view body) {
  Reader r(body, "gauge reads message");
  GaugeReads g;
  g.variables = r.List<ReadVariable>(GetRead);
  r.End();
  return g;
}

// ---------------------------------------------------------------- framing

bool WriteMessage(Descriptor fd, MessageKind kind, std::string_view body) {
  Writer head;
  // The length counts the kind byte as well: a 10-byte body is sent as length 11, then the kind,
  // then the 10 bytes. Returns false if either write fails.
  head.U32(static_cast<std::uint32_t>(body.size() + 1));
  head.U8(static_cast<std::uint32_t>(kind));
  return WriteAll(fd, head.Take()) && WriteAll(fd, body);
}

namespace {
// Reads exactly `size` bytes; false at the end of the stream.
bool ReadExactly(Descriptor fd, char* out, std::size_t size) {
  // ReadSome can return fewer bytes than asked, so the loop continues until all have arrived; 0
  // means end of stream, even part way through a message.
  while (size > 0) {
    const std::size_t n = ReadSome(fd, out, size);
    if (n == 0) return false;
    out += n;
    size -= n;
  }
  return true;
}
}  // namespace

bool ReadMessage(Descriptor fd, MessageKind& kind, std::string& body) {
  char head[5];
  // The head is 5 bytes: a 4-byte length and a 1-byte kind.
  if (!ReadExactly(fd, head, sizeof head)) return false;
  Reader r(std::string_view(head, sizeof head), "a message's head");
  const std::uint32_t length = r.U32();
  // A length of 0 can't hold the kind byte, and the upper bound keeps a bad head from resizing
  // body to a huge size.
  if (length == 0 || length > kMaxMessageBytes)
    throw WireError("a message of " + std::to_string(length) + " bytes (at most " +
                    std::to_string(kMaxMessageBytes) + ")");
  // The kind is not checked here; the reader in the supervisor rejects unknown kinds.
  kind = static_cast<MessageKind>(r.U8());
  body.resize(length - 1);
  // Returns false when the stream ends inside the body, just as it does on a clean end before a
  // head.
  return ReadExactly(fd, body.data(), body.size());
}

// ---------------------------------------------------------------- commands

namespace {

using Words = std::vector<std::string_view>;

template <typename T>
T Whole(std::string_view line, std::string_view word, const char* what, T low, T high) {
  T v{};
  // from_chars accepts no leading plus sign and, for unsigned types, no minus; the end check
  // rejects trailing characters, so "12x" fails, as does any value outside low to high.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (error != std::errc() || end != word.data() + word.size() || v < low || v > high)
    throw WireError("\"" + std::string(line) + "\": " + what + " \"" + std::string(word) +
                    "\" is not a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high));
  return v;
}

bool Switch(std::string_view line, std::string_view word) {
  // Only the exact words "0" and "1" count.
  if (word != "0" && word != "1")
    throw WireError("\"" + std::string(line) + "\": \"" + std::string(word) + "\" is not 0 or 1");
  return word == "1";
}

VariableKey Key(std::string_view line, std::string_view kind, std::string_view key) {
  if (kind != "var" && kind != "word")
    throw WireError("\"" + std::string(line) + "\": \"" + std::string(kind) +
                    "\" is not var or word");
  // "word" sets the flag and "var" clears it; the key may be any 32-bit value.
  return {kind == "word", Whole<std::uint32_t>(line, key, "the key", 0, 0xFFFFFFFFu)};
}

// One row per verb: its words after the verb, its usage, and how its words
// are read.
struct Grammar {
  std::string_view verb;
  Command::Verb kind;
  // The number of words after the verb, checked exactly by ParseCommand.
  std::size_t words;
  std::string_view usage;
  void (*read)(std::string_view line, const Words& w, Command& c);
};

// 1 << 30 is the largest tick a seek accepts.
constexpr int kMaxTick = 1 << 30;
// Click and hover coordinates must lie within plus or minus this many pixels.
constexpr int kPixels = 100000;

constexpr Grammar kGrammar[] = {
    {"play", Command::Verb::kPlay, 1, "play 0|1",
     [](std::string_view l, const Words& w, Command& c) { c.on = Switch(l, w[0]); }},
    {"speed", Command::Verb::kSpeed, 1, "speed N",
     [](std::string_view l, const Words& w, Command& c) {
       c.number = Whole<int>(l, w[0], "the speed", 1, 64);
     }},
    {"step", Command::Verb::kStep, 0, "step", [](std::string_view, const Words&, Command&) {}},
    {"seek", Command::Verb::kSeek, 1, "seek TICK",
     [](std::string_view l, const Words& w, Command& c) {
       c.number = Whole<int>(l, w[0], "the tick", 0, kMaxTick);
     }},
    {"hold", Command::Verb::kHold, 3, "hold var|word KEY VALUE",
     [](std::string_view l, const Words& w, Command& c) {
       c.key = Key(l, w[0], w[1]);
       // Copied because strtod needs a null-terminated string and a string_view may not end in
       // one.
       const std::string text(w[2]);
       char* end = nullptr;
       c.value = std::strtod(text.c_str(), &end);
       // Rejects an empty word, trailing characters, and infinity or NaN, which strtod would
       // otherwise accept.
       if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(c.value))
         throw WireError("\"" + std::string(l) + "\": the value \"" + text +
                         "\" is not a finite number");
     }},
    {"release", Command::Verb::kRelease, 2, "release var|word KEY",
     [](std::string_view l, const Words& w, Command& c) { c.key = Key(l, w[0], w[1]); }},
    {"fail", Command::Verb::kFail, 2, "fail KEY 0|1",
     [](std::string_view l, const Words& w, Command& c) {
       c.failure = Whole<std::uint32_t>(l, w[0], "the failure key", 0, 0xFFFFFFFFu);
       c.on = Switch(l, w[1]);
     }},
    {"click", Command::Verb::kClick, 5, "click ID panel|GAUGE X Y EVENT",
     [](std::string_view l, const Words& w, Command& c) {
       c.request = Whole<long>(l, w[0], "the request", 0, 0x7FFFFFFF);
       // The word "panel" selects the whole panel (kPanel); otherwise a gauge number from 0 to
       // 65535.
       c.gauge = w[1] == "panel" ? Command::kPanel : Whole<int>(l, w[1], "the gauge", 0, 65535);
       c.x = Whole<int>(l, w[2], "x", -kPixels, kPixels);
       c.y = Whole<int>(l, w[3], "y", -kPixels, kPixels);
       c.event = Whole<std::uint32_t>(l, w[4], "the event", 0, 0xFFFFFFFFu);
     }},
    {"hover", Command::Verb::kHover, 3, "hover ID X Y",
     [](std::string_view l, const Words& w, Command& c) {
       c.request = Whole<long>(l, w[0], "the request", 0, 0x7FFFFFFF);
       c.x = Whole<int>(l, w[1], "x", -kPixels, kPixels);
       c.y = Whole<int>(l, w[2], "y", -kPixels, kPixels);
     }},
};

const Grammar& RowOf(Command::Verb verb) {
  for (const Grammar& g : kGrammar) {
    if (g.kind == verb) return g;
  }
  // A verb with no row falls back to the first row.
  return kGrammar[0];
}

std::string Number(double v) {
  char text[40];
  // 17 significant digits let a double read back exactly; 0.1 prints as 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

std::string Command::Line() const {
  // The words follow the same order the grammar reads, so parsing a line built here gives the same
  // verb and fields.
  std::string line(RowOf(verb).verb);
  auto add = [&line](const std::string& word) { line += " " + word; };
  auto keyWords = [&] {
    add(key.word ? "word" : "var");
    add(std::to_string(key.key));
  };
  switch (verb) {
    case Verb::kPlay:
      add(on ? "1" : "0");
      break;
    case Verb::kSpeed:
    case Verb::kSeek:
      add(std::to_string(number));
      break;
    case Verb::kStep:
      break;
    case Verb::kHold:
      keyWords();
      add(Number(value));
      break;
    case Verb::kRelease:
      keyWords();
      break;
    case Verb::kFail:
      add(std::to_string(failure));
      add(on ? "1" : "0");
      break;
    case Verb::kClick:
      add(std::to_string(request));
      // kPanel is written as the word "panel", which the click reader turns back into kPanel.
      add(gauge == kPanel ? "panel" : std::to_string(gauge));
      add(std::to_string(x));
      add(std::to_string(y));
      add(std::to_string(event));
      break;
    case Verb::kHover:
      add(std::to_string(request));
      add(std::to_string(x));
      add(std::to_string(y));
      break;
  }
  return line;
}

Command ParseCommand(std::string_view line) {
  // The length is checked before any splitting, so an oversized line is rejected without being
  // parsed.
  if (line.size() > kMaxCommandBytes)
    throw WireError("a command line of " + std::to_string(line.size()) + " bytes (at most " +
                    std::to_string(kMaxCommandBytes) + ")");
  Words words;
  // Words are separated by single spaces. For "play 1" the words are "play" and "1"; "play  1"
  // fails on the empty word and "play 1 " fails on the trailing space.
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end == at) throw WireError("\"" + std::string(line) + "\": an empty word");
    words.push_back(line.substr(at, end - at));
    at = end + 1;
    if (end + 1 == line.size())
      throw WireError("\"" + std::string(line) + "\": a space at the end");
  }
  // An empty line yields no words and is rejected here.
  if (words.empty()) throw WireError("an empty command line");
  for (const Grammar& g : kGrammar) {
    if (g.verb != words[0]) continue;
    // The count excludes the verb, so "seek" with no tick fails and the message includes the
    // verb's usage.
    if (words.size() - 1 != g.words)
      throw WireError("\"" + std::string(line) + "\": " + std::string(g.verb) + " takes " +
                      std::to_string(g.words) + " word(s): " + std::string(g.usage));
    Command c;
    c.verb = g.kind;
    g.read(line, Words(words.begin() + 1, words.end()), c);
    return c;
  }
  // Reached only when no row's verb matches the first word.
  throw WireError("\"" + std::string(line) + "\": no command \"" + std::string(words[0]) + "\"");
}

}  // namespace panelhost::serve

// What the server and its gauge process say to each other, typed: each
// message one struct with one encoder and one decoder, and the commands one
// table. Nothing here is JSON; the HTTP edge (routes) writes that.
//
// Server to gauge process: one command per line, words separated by spaces,
// read by the table in wire.cpp (verb, usage, how many words):
//   play 0|1   speed N   step   seek TICK   hold var|word KEY VALUE
//   release var|word KEY   fail KEY 0|1   click ID panel|GAUGE X Y EVENT
//   hover ID X Y
// (ID numbers a request answered by a Reply; click takes panel pixels, or
// gauge pixels of the gauge at that index of the scenario; hover takes panel
// pixels. The gauge process hit-tests.)
//
// Gauge process to server: messages of a 4-byte little-endian length, a kind
// byte and the body, whose fields are little-endian integers, doubles, and
// texts and lists each behind a 32-bit count.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/child_process.h"
#include "host/core/fields.h"
#include "host/flightgear/source.h"
#include "host/play/variable_source.h"

namespace panelhost::serve {

// A message or command line that does not read as one: the other side is
// broken. The text names what was read and the problem.
using panelhost::WireError;

enum class MessageKind : std::uint8_t {
  kHello = 1,       // the panel as built
  kFrame = 2,       // changed pictures
  kState = 3,       // tick, playing, speed, engine, values
  kEvents = 4,      // key events, sound calls and host problems since the last
  kReply = 5,       // the answer to a click or hover
  kStartError = 6,  // the panel could not be built
  kGaugeReads = 7,  // what one gauge reads (a describing process to the gauge process)
};

// The largest message either side accepts.
inline constexpr std::uint32_t kMaxMessageBytes = 64u << 20;

// A variable or word a gauge reads, with what panelhost makes of it.
struct ReadVariable {
  VariableKey key;
  std::string meaning;  // unit and meaning, or ""
  std::string readBy;   // gauge ids, comma-separated
  std::string source;   // where its value comes from, when not the scenario's tables
  bool operator==(const ReadVariable&) const = default;
};

struct GaugeInfo {
  std::string id, module, gauge;  // the scenario's id, the module, the gauge's name
  int x = 0, y = 0;               // the top-left corner on the panel
  int width = 0, height = 0;      // the drawn size on the panel
  double scale = 1;
  bool operator==(const GaugeInfo&) const = default;
};

struct Hello {
  static constexpr MessageKind kKind = MessageKind::kHello;
  int width = 0, height = 0;
  int frames = 0;  // the flight's ticks; 0: a live flight, without end
  std::vector<GaugeInfo> gauges;
  std::vector<ReadVariable> variables;
  std::vector<std::uint32_t> failures;  // every failure key an element is bound to
  std::string feed;  // what feeds the panel when not the scenario ("FlightGear c172p ...")
  bool operator==(const Hello&) const = default;
  std::string Encode() const;
  static Hello Decode(std::string_view body);
};

struct StartError {
  static constexpr MessageKind kKind = MessageKind::kStartError;
  std::string message;
  bool operator==(const StartError&) const = default;
  std::string Encode() const;
  static StartError Decode(std::string_view body);
};

// A changed picture: a gauge's drawn rectangle, or the whole panel.
struct Tile {
  static constexpr std::uint32_t kWholePanel = 0xFFFF;
  std::uint32_t index = 0;  // the gauge, or kWholePanel
  int x = 0, y = 0, width = 0, height = 0;
  std::string png;
  bool operator==(const Tile&) const = default;
};

struct Frame {
  static constexpr MessageKind kKind = MessageKind::kFrame;
  int tick = 0;
  std::vector<Tile> tiles;
  bool operator==(const Frame&) const = default;
  std::string Encode() const;
  static Frame Decode(std::string_view body);
};

struct State {
  static constexpr MessageKind kKind = MessageKind::kState;
  int tick = 0;
  bool playing = false;
  int speed = 1;
  bool engineRunning = false;  // (and rpm) as variables 392 and 390 say
  double rpm = 0;
  std::vector<double> values;  // in the order of Hello::variables
  bool fed = false;            // a live simulator feeds the panel, and:
  flightgear::FeedStatus feed;
  bool operator==(const State&) const = default;
  std::string Encode() const;
  static State Decode(std::string_view body);
};

struct SoundEvent {
  std::string operation, path;
  std::int32_t result = 0;
  bool operator==(const SoundEvent&) const = default;
};

struct Events {
  static constexpr MessageKind kKind = MessageKind::kEvents;
  int tick = 0;
  std::vector<KeyEvent> keys;
  std::vector<SoundEvent> sounds;
  std::vector<std::string> problems;
  bool operator==(const Events&) const;
  std::string Encode() const;
  static Events Decode(std::string_view body);
};

struct Reply {
  static constexpr MessageKind kKind = MessageKind::kReply;
  long request = 0;
  bool found = false;  // a gauge is under the point (or the one named exists)
  std::uint32_t gauge = 0;
  int x = 0, y = 0;   // the gauge pixel
  bool hit = false;   // a click: a handler ran
  bool area = false;  // a hover: a click area lies there, with:
  std::uint32_t cursor = 0, help = 0, mask = 0;
  bool operator==(const Reply&) const = default;
  std::string Encode() const;
  static Reply Decode(std::string_view body);
};

struct GaugeReads {
  static constexpr MessageKind kKind = MessageKind::kGaugeReads;
  std::vector<ReadVariable> variables;  // readBy left empty
  bool operator==(const GaugeReads&) const = default;
  std::string Encode() const;
  static GaugeReads Decode(std::string_view body);
};

// Writes one message to `fd` (all of it); false when the other end is gone.
bool WriteMessage(Descriptor fd, MessageKind kind, std::string_view body);
template <typename Message>
bool WriteMessage(Descriptor fd, const Message& message) {
  return WriteMessage(fd, Message::kKind, message.Encode());
}
// Reads one message; false at the end of the stream. Throws WireError on a
// length of 0 or beyond kMaxMessageBytes.
bool ReadMessage(Descriptor fd, MessageKind& kind, std::string& body);

// ---------------------------------------------------------------- commands

struct Command {
  enum class Verb { kPlay, kSpeed, kStep, kSeek, kHold, kRelease, kFail, kClick, kHover };
  static constexpr int kPanel = -1;  // a click at panel pixels

  Verb verb = Verb::kStep;
  long request = 0;  // click, hover: answered by a Reply of this number
  bool on = false;   // play, fail
  int number = 0;    // speed; seek: the tick
  VariableKey key;   // hold, release
  double value = 0;  // hold
  std::uint32_t failure = 0;
  int gauge = kPanel;  // click
  int x = 0, y = 0;
  std::uint32_t event = 0;  // click: the mouse event
  bool operator==(const Command&) const = default;

  // The command as its line (without the line end).
  std::string Line() const;
};

// Reads a command line; throws WireError naming the line and the problem.
Command ParseCommand(std::string_view line);

// The longest command line; a longer one is refused unread.
inline constexpr std::size_t kMaxCommandBytes = 256;

}  // namespace panelhost::serve

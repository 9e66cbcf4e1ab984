// What the server and its gauge child say to each other over their socket.
//
// Server to child: one command per line, words separated by spaces:
//   play 0|1   speed N   step   seek TICK   hold var|word KEY VALUE
//   release var|word KEY   fail KEY 0|1   click ID GAUGE X Y EVENT
//   hover ID GAUGE X Y
// (ID numbers a request whose answer comes back as a reply; X, Y are gauge
// pixels.)
//
// Child to server: messages of a 4-byte little-endian length, a kind byte
// and the body. A frame is binary (see FrameTile); the others are one JSON
// object of text each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace panelhost::serve {

enum class MessageKind : std::uint8_t {
  kHello = 1,   // the panel as built: gauges, their rectangles, variables, failure keys
  kFrame = 2,   // changed pictures: u32 tick, u16 count, then count tiles
  kState = 3,   // tick, time, playing, speed, variable values, engine
  kEvents = 4,  // key events and sound calls since the last message
  kReply = 5,   // the answer to a click or hover: {"id":N,...}
};

// A tile of a frame: u16 gauge index, u16 x, u16 y, u16 width, u16 height,
// u32 PNG byte count, the PNG.
inline constexpr std::size_t kTileHeaderBytes = 14;

// The largest message either side accepts; a longer one means the other side
// is broken, and the link is dropped.
inline constexpr std::uint32_t kMaxMessageBytes = 64u << 20;

// Writes one message to `fd` (all of it, retrying on EINTR); false when the
// other end is gone.
bool WriteMessage(int fd, MessageKind kind, std::string_view body);
// Reads one message; false at the end of the stream or on a malformed length.
bool ReadMessage(int fd, MessageKind& kind, std::string& body);

// Writes all of `data` to `fd`; false when the other end is gone.
bool WriteAll(int fd, std::string_view data);

// A JSON string literal of `text` (quotes included; control characters and
// bytes that are not UTF-8 escaped as \u00XX).
std::string JsonString(std::string_view text);
// The text of a JSON string literal as JsonString writes it (quotes
// included); "" when `literal` is not one.
std::string JsonUnquote(std::string_view literal);
// A JSON number; NaN and the infinities, which JSON lacks, become null.
std::string JsonNumber(double value);

void PutU16(std::string& out, std::uint32_t value);
void PutU32(std::string& out, std::uint32_t value);
std::uint32_t GetU16(std::string_view in, std::size_t at);
std::uint32_t GetU32(std::string_view in, std::size_t at);

}  // namespace panelhost::serve

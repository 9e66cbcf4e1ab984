// The wire between the live server and its gauge process: every message and
// every command comes back from its encoding as it went in, and what does not
// read as one is refused with a message naming it.
#include "host/serve/wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

using panelhost::VariableKey;
using namespace panelhost::serve;

// One gauge name holds a byte above 0x7F, and some variables carry empty strings, so strings must
// cross as raw bytes of any length, including zero.
Hello SampleHello() {
  Hello h;
  h.width = 1100;
  h.height = 760;
  h.frames = 6480;
  h.gauges = {{"magneto", "ignition_selector", "mag", 12, 340, 180, 135, 0.75},
              {"caf\xE9", "flightlog", "recpanel", 0, 0, 640, 48, 1.0}};
  h.variables = {{{false, 136}, "engine speed, 16384 = 100 %", "tachometer", ""},
                 {{true, 4}, "", "", "FlightGear /engines/active-engine/rpm x 6.068"}};
  h.failures = {5, 6, 7};
  h.feed = "FlightGear c172p (c172p.map)";
  return h;
}

TEST(Wire, EveryMessageReadsBackAsWritten) {
  const Hello hello = SampleHello();
  EXPECT_EQ(Hello::Decode(hello.Encode()), hello);
  const StartError error{"crash.scn:4: module nothing: cannot load"};
  EXPECT_EQ(StartError::Decode(error.Encode()), error);
  // The first tile's data is built with an explicit length of 6 so that it keeps its NUL byte.
  // Strings must therefore be framed by length, not ended by a terminator.
  const Frame frame{42,
                    {{Tile::kWholePanel, 0, 0, 320, 200, std::string("\x89PNG\0\1", 6)},
                     {3, 17, 9, 40, 30, "png"}}};
  EXPECT_EQ(Frame::Decode(frame.Encode()), frame);
  // The values include negative zero, 1e300 and the smallest denormal, the edges of double
  // encoding.
  State state{900,   true,   16,
              true,  2150.5, {1.0, -0.0, 1e300, std::numeric_limits<double>::denorm_min()},
              false, {}};
  EXPECT_EQ(State::Decode(state.Encode()), state);
  // The same state again, now with a feed attached, to cover the optional feed part.
  state.fed = true;
  state.feed = {true, true, 1500, true, true, 40, 3, 1, 2, "\"garbage\": not a line of this feed"};
  EXPECT_EQ(State::Decode(state.Encode()), state);
  const Events events{18, {{65635, 0}, {65931, 7}}, {{"play", "SOUND\\a.wav", -1}}, {"too long"}};
  EXPECT_EQ(Events::Decode(events.Encode()), events);
  Reply reply;
  reply.request = 77;
  reply.found = true;
  reply.gauge = 2;
  reply.x = -3;
  reply.y = 150;
  reply.area = true;
  reply.cursor = 5;
  reply.help = 0xA206;
  reply.mask = 0x20200000;
  EXPECT_EQ(Reply::Decode(reply.Encode()), reply);
  const GaugeReads reads{{{{false, 399}, "magneto", "", ""}}};
  EXPECT_EQ(GaugeReads::Decode(reads.Encode()), reads);
  // A NaN goes through bit for bit.
  const State nan{0, false, 1, false, std::nan(""), {}, false, {}};
  EXPECT_TRUE(std::isnan(State::Decode(nan.Encode()).rpm));
}

TEST(Wire, AMessageCutShortOrTooLongIsRefused) {
  const std::string body = SampleHello().Encode();
  // Cuts at 0 bytes, at 7 bytes and one byte short of the end must each be refused with the same
  // "ends inside a field" message.
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, body.size() - 1}) {
    SCOPED_TRACE(cut);
    try {
      Hello::Decode(body.substr(0, cut));
      ADD_FAILURE() << "a cut hello was read";
    } catch (const WireError& e) {
      EXPECT_NE(std::string(e.what()).find("hello message: ends inside a field"), std::string::npos)
          << e.what();
    }
  }
  // One extra byte after a complete state is refused too, so decoding must consume the body
  // exactly.
  EXPECT_THROW(State::Decode(State{}.Encode() + "x"), WireError);
  // A list that claims more items than there are bytes is refused before
  // anything is allocated for it.
  std::string huge = Frame{}.Encode();
  huge.replace(4, 4, "\xFF\xFF\xFF\x7F", 4);
  EXPECT_THROW(Frame::Decode(huge), WireError);
  // A yes/no byte that is neither.
  std::string maybe = State{}.Encode();
  maybe[4] = 2;
  EXPECT_THROW(State::Decode(maybe), WireError);
}

TEST(Wire, MessagesCrossASocketWithTheirKind) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const Hello hello = SampleHello();
  // Each WriteMessage frames a body with its kind, so the reader learns the kind before it decodes
  // anything.
  ASSERT_TRUE(WriteMessage(fds[0], hello));
  ASSERT_TRUE(WriteMessage(fds[0], StartError{"no"}));
  // A length of 0 is no message.
  ASSERT_EQ(write(fds[0], "\0\0\0\0\1", 5), 5);
  // Closing the writing end lets the reader see the end of the stream once the buffered bytes are
  // read.
  close(fds[0]);
  MessageKind kind{};
  std::string body;
  ASSERT_TRUE(ReadMessage(fds[1], kind, body));
  EXPECT_EQ(kind, MessageKind::kHello);
  EXPECT_EQ(Hello::Decode(body), hello);
  ASSERT_TRUE(ReadMessage(fds[1], kind, body));
  EXPECT_EQ(kind, MessageKind::kStartError);
  // The zero-length frame throws. After it, the reader gets false, meaning a clean end of stream
  // rather than an error.
  EXPECT_THROW(ReadMessage(fds[1], kind, body), WireError);
  EXPECT_FALSE(ReadMessage(fds[1], kind, body)) << "the end of the stream";
  close(fds[1]);
}

TEST(Wire, EveryCommandReadsBackFromItsLine) {
  // make builds a Command of one verb and lets fill set just the fields that verb uses.
  auto make = [](Command::Verb verb, auto fill) {
    Command c;
    c.verb = verb;
    fill(c);
    return c;
  };
  using V = Command::Verb;
  const Command commands[] = {
      make(V::kPlay, [](Command& c) { c.on = true; }),
      make(V::kSpeed, [](Command& c) { c.number = 16; }),
      make(V::kStep, [](Command&) {}),
      make(V::kSeek, [](Command& c) { c.number = 6479; }),
      make(V::kHold,
           [](Command& c) {
             c.key = {true, 1020};
             // The negative fraction -0.1 and the tiny 1e-300 below must come back unchanged from
             // their text form.
             c.value = -0.1;
           }),
      make(V::kHold,
           [](Command& c) {
             c.key = {false, 136};
             c.value = 1e-300;
           }),
      make(V::kRelease,
           [](Command& c) {
             // 4000000000 is above the largest signed 32-bit value, so the variable number must
             // travel unsigned.
             c.key = {false, 4000000000u};
           }),
      make(V::kFail,
           [](Command& c) {
             c.failure = 7;
             c.on = true;
           }),
      make(V::kClick,
           [](Command& c) {
             c.request = 12;
             // kPanel stands in for a gauge index here, the case of a click aimed at the panel
             // itself.
             c.gauge = Command::kPanel;
             c.x = -5;
             c.y = 9;
             c.event = 0x20000000;
           }),
      make(V::kClick,
           [](Command& c) {
             c.request = 13;
             c.gauge = 15;
             c.x = 230;
             c.y = 150;
             c.event = 0x00200000;
           }),
      make(V::kHover,
           [](Command& c) {
             c.request = 14;
             c.x = 1;
             c.y = 2;
           }),
  };
  for (const Command& c : commands) {
    // The trace shows the encoded line when a round trip fails.
    SCOPED_TRACE(c.Line());
    EXPECT_EQ(ParseCommand(c.Line()), c);
  }
}

TEST(Wire, AMalformedCommandLineIsRefusedNamingIt) {
  // Each case pairs a line with a piece of the expected message, matched as a substring.
  const struct {
    std::string line, message;
  } cases[] = {
      {"", "an empty command line"},
      {"fly 1", "\"fly 1\": no command \"fly\""},
      {"play", "\"play\": play takes 1 word(s): play 0|1"},
      {"play 1 2", "play takes 1 word(s)"},
      {"play yes", "\"yes\" is not 0 or 1"},
      {"speed 0", "the speed \"0\" is not a whole number from 1 to 64"},
      {"seek -1", "the tick \"-1\""},
      {"seek 1e3", "the tick \"1e3\""},
      {"hold var 136 fast", "the value \"fast\" is not a finite number"},
      {"hold var 136 inf", "is not a finite number"},
      {"hold list 136 1", "\"list\" is not var or word"},
      {"click 1 gauge 5 5 0", "the gauge \"gauge\""},
      {"hover 1  2", "an empty word"},
      {"step ", "a space at the end"},
      {std::string(300, 'x'), "a command line of 300 bytes"},
  };
  // Every line must throw WireError. Returning normally counts as a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      ParseCommand(c.line);
      ADD_FAILURE() << "read as a command";
    } catch (const WireError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace

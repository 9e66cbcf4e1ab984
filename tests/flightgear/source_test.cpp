// The FlightGear source without FlightGear: the mapping table and its errors,
// the feed's malformed lines, and a real recorded feed replayed over loopback
// UDP into the default panel, with key events going back as controls.
#include "host/flightgear/source.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/error.h"
#include "host/play/panel.h"

namespace fg = panelhost::flightgear;
using panelhost::VariableKey;
using ::testing::HasSubstr;

namespace {

const std::string kMap = std::string(PANEL_SOURCE_DIR) + "/flightgear/c172p.map";

TEST(FlightGearMapping, RefusesBrokenRowsNamingTheLine) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"read 61 velocities", "is not a FlightGear property path"},
      {"read 0 /a", "is neither a variable token"},
      {"read word:3 /a", "is not a word of the data block"},
      {"read 61 /a scale x", "scale \"x\" is not a number"},
      {"read 61 /a scale 1/0", "divides by 0"},
      {"read 61 /a scale 2 scale 3", "\"scale\" given twice"},
      {"read 61 /a bit 40", "bit must be 0..30"},
      {"read 61 /a\nread 61 /b", "variable 61 is mapped twice"},
      {"read 61 /a\nhold 62 0", "say why it is held"},
      {"read 61 /a\nkey 65634 /m step 1 3 0", "the least value is above the greatest"},
      {"read 61 /a\nkey 65634 /m turn 1", "either steps a property or presses it"},
      {"read 61 /a\nkey 65634 /m press 0", "a press lasts"},
      {"fly 61 /a", "is not a row of a mapping"},
      {"hold 62 0 because", "no \"read\" row"},
  };
  for (const Case& c : cases) {
    try {
      fg::ParseMapping(c.text, "m.map");
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const panelhost::Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.problem)) << c.text;
      EXPECT_THAT(e.what(), HasSubstr("m.map")) << c.text;
    }
  }
}

TEST(FlightGearMapping, ConvertsAndWritesItsProtocolFile) {
  const fg::Mapping m = fg::ParseMapping(
      "read 72 /lon wrap 360 scale 2\nread 399 /mag bit 1\nread 400 /mag bit 0\n"
      "read 416 /oil offset 459.67\nhold 357 7 no guns\n"
      "key 65634 /mag step -1 0 3\nkey 65931 /starter press 1\n",
      "m.map");
  ASSERT_EQ(m.properties, (std::vector<std::string>{"/lon", "/mag", "/oil", "/starter"}));
  EXPECT_DOUBLE_EQ(m.reads[0].Convert(-157.5), 405.0);  // 202.5 east, doubled
  EXPECT_EQ(m.reads[1].Convert(2), 1);                  // left magneto: M2
  EXPECT_EQ(m.reads[2].Convert(2), 0);
  EXPECT_DOUBLE_EQ(m.reads[3].Convert(200), 659.67);
  EXPECT_EQ(m.SourceOf({false, 357}), "held at 7: no guns");
  EXPECT_EQ(m.SourceOf({false, 61}), "");
  const std::string xml = fg::ProtocolFile(m);
  EXPECT_THAT(xml, HasSubstr("<format>panelhost2</format>"));
  EXPECT_THAT(xml, HasSubstr("<node>/sim/freeze/master</node>"));
  EXPECT_LT(xml.find("<node>/lon</node>"), xml.find("<node>/oil</node>"));
  EXPECT_THAT(xml, HasSubstr("<node>/mag</node><type>int</type>"));
  EXPECT_THAT(xml, HasSubstr("<node>/starter</node><type>bool</type>"));
  // An XML comment may not hold "--": FlightGear refuses the whole file.
  const std::size_t open = xml.find("<!--") + 4, close = xml.find("-->");
  EXPECT_EQ(xml.substr(open, close - open).find("--"), std::string::npos);
  EXPECT_EQ(fg::ControlLine(m, {2, 1}), "2,1\n");
}

TEST(FlightGearFeed, CountsEveryMalformedLineAndSaysWhy) {
  struct Case {
    std::string datagram;
    const char* problem;
  };
  const Case cases[] = {
      {"panelhost2,0,1,2,3", "5 fields where the mapping gives 6"},
      {"panelhost2,0,1,1,2,3,4", "7 fields"},
      {"other,0,1,2,3", "does not start with \"panelhost2\""},
      {"panelhost2,0,1,1,abc,3", "(\"abc\") is not a number"},
      {"panelhost2,0,1,1,,3", "is not a number"},
      {"panelhost2,0,1,1,nan,3", "is not a finite number"},
      {"panelhost2,0,1,1,-inf,3", "is not a finite number"},
      {"panelhost2,0,1,1,3e7,3", "beyond"},
      {"panelhost2,0,1,1,1e999,3", "beyond"},
      {"panelhost2,0,1,1," + std::string(200, '1') + ",3", "oversized"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(fg::ReadFeedLine(c.datagram, 3, problem)) << c.datagram;
    EXPECT_THAT(problem, HasSubstr(c.problem)) << c.datagram;
  }
  std::string problem;
  const auto line = fg::ReadFeedLine("panelhost2,1,1,1.5,-2,3e6\n", 3, problem);
  ASSERT_TRUE(line) << problem;
  EXPECT_TRUE(line->paused);
  EXPECT_FALSE(line->starting);
  EXPECT_EQ(line->values, (std::vector<double>{1.5, -2, 3e6}));
}

// The recorded feed's lines, its comments left out.
std::vector<std::string> RecordedFeed() {
  std::ifstream in(std::string(PANEL_SOURCE_DIR) + "/tests/flightgear/c172p_feed.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line + "\n");
  }
  return lines;
}

// A UDP socket on 127.0.0.1 at a port the system chose.
struct Udp {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int port = 0;
  Udp() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
  }
  ~Udp() { close(fd); }
  void SendTo(int to, const std::string& text) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(to));
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::string Receive(int ms) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return "";
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }
};

// A free UDP port for the source to bind (taken and let go).
int FreePort() { return Udp().port; }

TEST(FlightGearSource, PlaysARecordedFeedOnTheDefaultPanelAndSendsTheControls) {
  const std::vector<std::string> feed = RecordedFeed();
  ASSERT_EQ(feed.size(), 40u);
  const panelhost::Scenario scenario =
      panelhost::LoadScenario(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn");
  Udp flightgear;  // stands for FlightGear: sends the feed, takes the controls
  fg::Link link{"127.0.0.1", FreePort(), flightgear.port};
  auto owned = std::make_unique<fg::FlightGearSource>(
      fg::LoadMapping(kMap), link,
      std::vector<std::pair<VariableKey, double>>{{{false, 335}, 0}, {{false, 357}, 350}});
  fg::FlightGearSource& source = *owned;
  panelhost::Panel panel(scenario, PANEL_DIST_DIR, nullptr, std::move(owned));
  panelhost::Host& host = panel.host();
  EXPECT_FALSE(source.Status().connected);

  // Before its flight model runs, FlightGear's lines are placeholders: taken
  // as a sign of life, not applied.
  std::string starting = feed.back();
  starting.replace(starting.find(",0,1,"), 5, ",0,0,");
  flightgear.SendTo(link.feedPort, starting);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  panel.Tick();
  EXPECT_TRUE(source.Status().connected);
  EXPECT_TRUE(source.Status().starting);
  EXPECT_EQ(host.Variable(74), 0);

  for (const std::string& line : feed) flightgear.SendTo(link.feedPort, line);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  panel.Tick();
  const fg::FeedStatus status = source.Status();
  EXPECT_FALSE(status.starting);
  EXPECT_EQ(status.lines, 41u);
  EXPECT_EQ(status.malformed, 0u);
  // The last line: IAS 49.61888296 kt, indicated altitude 3259.827527 ft,
  // pitch 3.708651173 up, roll -10.15482967, rpm 1888.805458, magnetos 3,
  // mixture 1, oil temperature 50.7823864 F.
  EXPECT_EQ(host.DataWord(700), 6344);  // 49.61888296 kt = 57.1004 mph, / 0.009, cut
  EXPECT_NEAR(host.Variable(74), 3259.827527, 1e-6);
  EXPECT_NEAR(host.Variable(78), -3.708651173, 1e-9);  // nose down positive
  EXPECT_NEAR(host.Variable(80), -10.15482967, 1e-9);
  EXPECT_NEAR(host.Variable(136), 11461.55, 0.01);  // 1888.805458 of the rated 2700 = 16384
  EXPECT_NEAR(host.Variable(390), 1888.805458, 1e-6);
  EXPECT_EQ(host.Variable(399), 1);  // both magnetos
  EXPECT_EQ(host.Variable(400), 1);
  EXPECT_NEAR(host.Variable(416), 510.4523864, 1e-6);  // Rankine
  EXPECT_EQ(host.Variable(357), 0);                    // the mapping's hold wins over the set line
  EXPECT_EQ(host.Variable(335), 0);                    // a set line the mapping leaves alone
  EXPECT_TRUE(panel.engine().running());

  // The magneto switch's left side: one step toward 0, sent as the controls
  // (magnetos, mixture, starter as the feed last gave them).
  EXPECT_TRUE(panel.Click(13, 79, 150, gauge::kMouseLeftClick));
  EXPECT_EQ(flightgear.Receive(1000), "2,1,0\n");
  // A second step before the feed shows the first builds on what was sent.
  EXPECT_TRUE(panel.Click(13, 79, 150, gauge::kMouseLeftClick));
  EXPECT_EQ(flightgear.Receive(1000), "1,1,0\n");

  // Malformed datagrams are counted, the first kept; the values stand.
  flightgear.SendTo(link.feedPort, "panelhost2,0,1,2\n");
  flightgear.SendTo(link.feedPort, std::string(60000, 'x'));
  flightgear.SendTo(link.feedPort, "garbage");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  panel.Tick();
  EXPECT_EQ(source.Status().malformed, 3u);
  EXPECT_THAT(source.Status().firstMalformed, HasSubstr("4 fields where the mapping gives"));
  EXPECT_NEAR(host.Variable(74), 3259.827527, 1e-6);

  // Silent for 0.9 s: lost (the page must say so within a second), the
  // gauges holding the last values;
  // a line again and it goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // lost is shown within 1 s
  panel.Tick();
  EXPECT_TRUE(source.Status().lost);
  EXPECT_NEAR(host.Variable(74), 3259.827527, 1e-6);
  std::string paused = feed.front();
  paused.replace(paused.find(",0,"), 3, ",1,");
  flightgear.SendTo(link.feedPort, paused);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  panel.Tick();
  EXPECT_FALSE(source.Status().lost);
  EXPECT_TRUE(source.Status().paused);
}

TEST(FlightGearSource, SaysWhatToStartWhenNoFeedComes) {
  fg::Link link{"127.0.0.1", FreePort(), FreePort()};
  try {
    fg::AwaitFeed(fg::LoadMapping(kMap), link, 0.3);
    ADD_FAILURE() << "no feed, yet it waited successfully";
  } catch (const panelhost::Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("no FlightGear feed on 127.0.0.1:" +
                                    std::to_string(link.feedPort) + " within 0 s"));
    EXPECT_THAT(e.what(), ::testing::AnyOf(HasSubstr("--generic=socket,out,20,127.0.0.1"),
                                           HasSubstr("not installed")));
  }
  // A port taken already is refused with its address.
  Udp taken;
  EXPECT_THROW(fg::FlightGearSource(fg::LoadMapping(kMap), {"127.0.0.1", taken.port, 1}, {}),
               panelhost::Error);
  EXPECT_THROW(fg::FlightGearSource(fg::LoadMapping(kMap), {"flightgear.example", 1, 1}, {}),
               panelhost::Error);
}

}  // namespace

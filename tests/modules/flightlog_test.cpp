// The flight data recorder module (flightlog), loaded from the shipped binary
// and driven the way the host drives it: each test loads the module afresh in
// its own temporary working folder, where "data_log.txt" lands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/checks/validate.h"
#include "host/core/host.h"
#include "host/draw/render.h"
#include "tests/support.h"

namespace {

using panelhost::Gauge;
using panelhost::Host;
using panelhost::Module;
using testsupport::ModulePath;

// Infinity and NaN are both fed to readouts as extreme inputs, and the infinities also set the
// direction in which std::nextafter steps in ExactInput and ColourBandsMeetTheirEdges.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Colours are compared with exact equality against a string element's textColour after an update,
// so the band tests check the value the module writes and not a rendered pixel.
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kYellow = 0x00FFFF;
constexpr std::uint32_t kGreen = 0x00FF00;

// Step and Sample write the tick to kTickToken. The whole part of kWarningToken sets the warning
// lamp and the AoA colour. Data word kIasWord is what the IAS readout reads instead of token 61.
constexpr std::uint32_t kTickToken = 1;
constexpr std::uint32_t kWarningToken = 67;
constexpr std::uint32_t kIasWord = 700;

// Sixteen tab-separated names, one for each field of a row. It is written once after "Recording
// Enabled" on a start, and again on each resume, as StateTableOfTheTwoControls shows.
constexpr char kHeader[] =
    "index\tTAS\tIAS\talt\tpitch\tclimb\tgforc\tturn\tbank\troll\tprop\thp\tthrst\tAoA\tBeta\tElev"
    "\n";
// A successful start truncates the log to exactly kStart. A stop appends kEnd, so a start followed
// at once by a stop leaves kStart + kEnd.
const std::string kStart = std::string("Recording Enabled\n") + kHeader;
constexpr char kEnd[] = "End recording\n";

// Inside the start/stop lamp and the pause lamp.
constexpr int kStartX = 55, kStartY = 8;
// Both points lie inside the two 10 by 12 button areas of the mouse list. The start area begins at
// 51,4, so it spans x 51..60 and y 4..15, which contains 55,8. The pause area at 63,4 contains
// 67,8.
constexpr int kPauseX = 67, kPauseY = 8;

// Whole panel positions of the readouts the tests read most.
struct At {
  // Positions are relative to the gauge's own origin. ElementAt needs both x and y to match
  // exactly, so a small gauge's only text is found at 0,0.
  int x, y;
};
// Each position equals an entry of the child table in RecorderPanelChildListFollowsTheLayoutTable,
// for example kTorq at 220,30, the readout with two source tokens.
constexpr At kIndex{4, 4}, kRoll{148, 30}, kTurn{148, 43}, kMph{76, 17}, kTorq{220, 30},
    kRot{364, 4}, kAoA{148, 69}, kLatitude{346, 60}, kLongitude{346, 72};

// The file is read in binary mode, so the bytes compare one for one with kStart and kEnd. A
// missing file inserts nothing into the stream and reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// std::getline does not produce a trailing empty piece after a final separator. So "a\nb\n" splits
// into 2 parts, and the number of parts is the number of lines: kStart plus one row gives 3. An
// empty text gives an empty vector.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// The expected text is built with the same printf format as the readout. For example, "%5.1f" of
// 200 * 1.1517 = 230.34 gives "230.3", so the test does not hard-code a rounding.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Whether this process still holds a descriptor of the folder's log file.
bool LogHeldOpen() {
  // Each entry of /proc/self/fd is a link to the file it holds. Its target is compared with the
  // absolute path of the log in the current folder.
  const std::filesystem::path log = std::filesystem::absolute("data_log.txt");
  std::error_code ec;
  // With an error code, a folder that cannot be listed gives an empty loop and the answer false. A
  // link that cannot be read gives an empty path, which matches no log path.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(fd.path(), linkError) == log) return true;
  }
  return false;
}

// An input whose product with k is exactly `target` (found among the doubles
// next to target / k), so that a colour band's edge is met exactly.
double ExactInput(double k, double target) {
  // The search starts at the quotient and widens one double at a time in both directions, for up
  // to 1000 steps each. For k = 1.1517 and target 500, the quotient is about 434.14, and its
  // neighbours are tried until one times k is exactly 500.
  double up = target / k;
  double down = up;
  for (int i = 0; i < 1000; ++i) {
    if (up * k == target) return up;
    if (down * k == target) return down;
    up = std::nextafter(up, kInf);
    down = std::nextafter(down, -kInf);
  }
  // When no candidate is found, the failure is recorded but the plain quotient is returned so that
  // the test can go on. The edge check that follows may then fail as well.
  ADD_FAILURE() << "no double times " << k << " is exactly " << target;
  return target / k;
}

// The module loaded into its own host, with the recorder panel installed and
// the working folder a fresh temporary one.
class Flightlog : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the temporary folder exists before the module is
  // loaded. They are destroyed in reverse order: the small gauges, then the panel, the host and
  // the module, and the folder last.
  testsupport::TempDir dir;
  std::unique_ptr<Module> module = Module::Load(ModulePath("flightlog"));
  Host host;
  std::unique_ptr<Gauge> panel;
  // Small gauges are installed on first use and kept by name. A readout's cached state therefore
  // carries across several updates within one test, which the two-update hud and colour tests
  // depend on.
  std::map<std::string, std::unique_ptr<Gauge>> small;
  // This is the last tick written to kTickToken. Step adds to it, so ticks only grow unless a test
  // writes the token directly.
  double tick = 0;

  // The module is attached to the host before any gauge is made from it.
  void SetUp() override {
    host.Attach(*module);
    panel = Installed("recpanel");
  }

  // Install runs before Initialize on every gauge, the panel and the small gauges alike.
  std::unique_ptr<Gauge> Installed(const char* name) {
    auto g = std::make_unique<Gauge>(host, *module, module->FindGauge(name));
    g->Install();
    g->Initialize();
    return g;
  }
  // The map's operator[] creates an empty slot on the first lookup, and the gauge is installed
  // only when that slot is still empty.
  Gauge& SmallGauge(const std::string& name) {
    auto& g = small[name];
    if (!g) g = Installed(name.c_str());
    return *g;
  }
  // "recpanel" goes to the fixture's own panel, so iterating over every gauge name never installs
  // a second copy of it.
  Gauge& GaugeNamed(const std::string& name) {
    return name == "recpanel" ? *panel : SmallGauge(name);
  }

  // Drops every gauge and unloads the module, as the host does at its end.
  void Unload() {
    // The gauges are dropped before the module because each gauge was made from it. The host
    // stays, so tests can still read host.problems() afterwards.
    small.clear();
    panel.reset();
    module.reset();
  }

  // This returns the first child that matches in position and kind. On a miss it records a failure
  // and returns null.
  static gauge::ElementHeader* ElementAt(const Gauge& g, At at, std::uint32_t kind) {
    for (gauge::ElementHeader* e : g.Children()) {
      if (e->x == at.x && e->y == at.y && e->kind == kind) return e;
    }
    ADD_FAILURE() << "no element of kind " << kind << " at " << at.x << "," << at.y;
    return nullptr;
  }
  // The header is reinterpreted as the whole string element. Text and Value pass &header back,
  // which relies on the header being at the start of the element.
  static gauge::StringElement700& StringAt(const Gauge& g, At at) {
    return *reinterpret_cast<gauge::StringElement700*>(ElementAt(g, at, gauge::kString));
  }
  std::string Text(At at) const { return panel->Text(&StringAt(*panel, at).header); }
  double Value(At at) const { return panel->State(&StringAt(*panel, at).header).value; }

  void Set(std::uint32_t token, double value) { host.SetVariable(token, value); }

  // One panel update, `ticks` ticks after the previous one.
  void Step(int ticks = 0) {
    // Step() with no ticks keeps the tick unchanged, so the sampling gate stays shut. Sample adds
    // 9, the smallest whole step that is more than 8 past the last sample.
    tick += ticks;
    Set(kTickToken, tick);
    panel->Update();
  }
  // One update that opens the sampling gate.
  void Sample() { Step(9); }

  void StartStop() { ASSERT_TRUE(panel->Click(kStartX, kStartY)); }
  void PauseResume() { ASSERT_TRUE(panel->Click(kPauseX, kPauseY)); }

  // Child 0 is the record lamp and child 1 is the write lamp: 0 is green and 1 is red, as the
  // state table expects.
  double RecordLamp() const { return panel->State(panel->Child(0)).value; }
  double WriteLamp() const { return panel->State(panel->Child(1)).value; }
  // std::stoi skips the padding, so "    2" gives 2.
  int SampleCount() const { return std::stoi(Text(kIndex)); }

  static std::string Log() { return ReadFile("data_log.txt"); }
  // The last line of the log split on tabs; a full row has 16 fields.
  static std::vector<std::string> LastRow() {
    const std::vector<std::string> lines = Split(Log(), '\n');
    return lines.empty() ? std::vector<std::string>{} : Split(lines.back(), '\t');
  }
};

// ------------------------------------------------------------------ records

TEST(FlightlogRecords, PassValidationAndListTheTenGaugesInOrder) {
  // As loaded, before any host has filled its fields.
  const auto module = Module::Load(ModulePath("flightlog"));
  // Only findings with the outcome kFail fail the test; any other outcome is accepted.
  for (const auto& f : panelhost::Validate(*module)) {
    if (f.outcome == panelhost::Outcome::kFail) ADD_FAILURE() << panelhost::Describe(f);
  }
  // The import table ends at the entry whose id is 0, here the third.
  const gauge::ImportEntry* imports = module->importTable();
  EXPECT_EQ(imports[0].id, 0x0Fu);
  EXPECT_EQ(imports[1].id, 0x02u);
  EXPECT_EQ(imports[2].id, 0u);
  EXPECT_EQ(module->linkage()->moduleId, 0x13u);

  struct Row {
    const char* name;
    std::uint32_t width, background;
    bool mouse;
  };
  const Row rows[] = {{"recpanel", 436, 4096, true},    {"airspeed", 44, 8960, false},
                      {"radar_alt", 44, 8960, false},   {"gun_ammo", 44, 8960, false},
                      {"cannon_ammo", 44, 8960, false}, {"hud_mph", 30, 9216, false},
                      {"gforce", 44, 8960, false},      {"mach", 44, 8960, false},
                      {"cg_pct", 44, 8960, false},      {"hp", 44, 8960, false}};
  // Ten gauges, and the list that holds them ends with a null at index 10.
  const auto gauges = module->gauges();
  ASSERT_EQ(gauges.size(), std::size(rows));
  EXPECT_EQ(module->gaugeList()[10], nullptr);
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    // Each gauge has a version-700 header, a single element (the next slot is null), a background
    // bitmap, and an owner that points back at its own base header.
    const auto& h = *reinterpret_cast<gauge::GaugeHeader700*>(gauges[i]);
    EXPECT_STREQ(h.base.name, rows[i].name);
    EXPECT_EQ(h.base.version, 700u);
    EXPECT_EQ(h.base.defaultWidth, rows[i].width);
    // Only recpanel has mouse areas, and none of the gauges has a callback.
    EXPECT_EQ(h.mouseAreas != nullptr, rows[i].mouse);
    EXPECT_EQ(h.callback, nullptr);
    ASSERT_NE(h.base.elements[0], nullptr);
    EXPECT_EQ(h.base.elements[1], nullptr);
    EXPECT_EQ(h.base.elements[0]->bitmapId, rows[i].background);
    EXPECT_EQ(h.base.elements[0]->owner, &h.base);
  }
}

// Children are compared in list order, so swapping two entries fails the test even when their
// positions are unchanged.
TEST_F(Flightlog, RecorderPanelChildListFollowsTheLayoutTable) {
  // kind, position, bitmap and count (icons), the two tokens.
  struct Child {
    std::uint32_t kind;
    int x, y;
    std::uint32_t bitmap;
    int count;
    std::uint32_t token1, token2;
  };
  // Short names that keep the 39-entry table readable, 13 rows of three.
  constexpr std::uint32_t I = gauge::kIcon, T = gauge::kString;
  const Child table[] = {
      {I, 51, 4, 8192, 2, 1, 0},  {I, 63, 4, 8448, 2, 1, 0},  {I, 201, 70, 8704, 1, 67, 0},
      {T, 4, 17, 0, 0, 386, 0},   {T, 292, 17, 0, 0, 783, 0}, {T, 4, 30, 0, 0, 385, 0},
      {T, 292, 4, 0, 0, 391, 0},  {T, 292, 30, 0, 0, 782, 0}, {T, 292, 43, 0, 0, 784, 0},
      {T, 4, 43, 0, 0, 421, 0},   {T, 220, 69, 0, 0, 790, 0}, {T, 76, 56, 0, 0, 80, 0},
      {T, 76, 4, 0, 0, 73, 2},    {T, 76, 17, 0, 0, 61, 0},   {T, 76, 30, 0, 0, 61, 0},
      {T, 76, 43, 0, 0, 84, 0},   {T, 148, 43, 0, 0, 84, 0},  {T, 148, 30, 0, 0, 80, 0},
      {T, 148, 17, 0, 0, 64, 0},  {T, 148, 4, 0, 0, 351, 0},  {T, 148, 56, 0, 0, 65, 0},
      {T, 76, 69, 0, 0, 78, 0},   {T, 220, 4, 0, 0, 390, 0},  {T, 220, 17, 0, 0, 402, 0},
      {T, 220, 56, 0, 0, 702, 0}, {T, 220, 43, 0, 0, 703, 0}, {T, 220, 30, 0, 0, 402, 390},
      {T, 4, 56, 0, 0, 409, 0},   {T, 4, 4, 0, 0, 1, 0},      {T, 292, 56, 0, 0, 342, 0},
      {T, 292, 69, 0, 0, 341, 0}, {T, 148, 69, 0, 0, 789, 0}, {T, 364, 30, 0, 0, 416, 0},
      {T, 364, 43, 0, 0, 418, 0}, {T, 364, 4, 0, 0, 417, 0},  {T, 364, 17, 0, 0, 415, 0},
      {T, 346, 60, 0, 0, 71, 0},  {T, 346, 72, 0, 0, 72, 0},  {T, 4, 69, 0, 0, 795, 0},
  };
  const auto children = panel->Children();
  ASSERT_EQ(children.size(), std::size(table));
  // The child array ends with a null right after the 39th entry.
  EXPECT_EQ(panel->root()->children[std::size(table)], nullptr);
  for (std::size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE("child " + std::to_string(i + 1));
    const Child& c = table[i];
    const gauge::ElementHeader& e = *children[i];
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.y, c.y);
    EXPECT_EQ(e.failures, nullptr);
    EXPECT_EQ(e.owner, panel->header());
    if (c.kind == I) {
      const auto& icon = reinterpret_cast<const gauge::IconElement700&>(e);
      EXPECT_EQ(e.bitmapId, c.bitmap);
      EXPECT_EQ(icon.bitmapCount, c.count);
      // All three panel icons use selection mode 3. The hud digits use 0.
      EXPECT_EQ(icon.selectionMode, 3u);
      EXPECT_EQ(icon.source.token, c.token1);
      continue;
    }
    const auto& s = reinterpret_cast<const gauge::StringElement700&>(e);
    // The two position readouts at x 346 have a box 88 wide and 10 characters; every other text
    // has 44 and 5.
    const bool position = c.x == 346;
    EXPECT_EQ(s.source1.token, c.token1);
    EXPECT_EQ(s.source2.token, c.token2);
    EXPECT_EQ(s.source3.token, 0u);
    EXPECT_EQ(s.boxWidth, position ? 88 : 44);
    EXPECT_EQ(s.boxHeight, 11);
    EXPECT_EQ(s.charCount, position ? 10 : 5);
    EXPECT_EQ(s.textColour, kGreen);
    EXPECT_EQ(s.colour2, 0u);
    EXPECT_EQ(s.colour3, 0x5C5C5Cu);
    EXPECT_STREQ(s.fontFace, "Courier New");
    EXPECT_EQ(s.fontWeight, 400u);
    EXPECT_EQ(s.charset, 1u);
    EXPECT_EQ(s.textFormat, 0x25u);
  }
}

TEST_F(Flightlog, MouseListHasTheTwelveHelpAreasAndTheTwoLampButtons) {
  struct Area {
    std::uint32_t kind;
    int x, y, w, h;
    std::uint32_t help;
  };
  // There are 29 entries ending with a kind 0 entry. Twelve kind 1 entries carry a box and a help
  // id. The kind 2 entries at indices 25 and 26 are the 10 by 12 lamp buttons that
  // ClickAreasCoverExactlyTheTwoLamps calls directly.
  const Area table[] = {
      {1, 0, 0, 0, 0, 0},          {1, 4, 17, 44, 12, 43814},  {3, 0, 0, 0, 0, 0},
      {1, 292, 4, 44, 12, 43846},  {3, 0, 0, 0, 0, 0},         {1, 292, 17, 44, 12, 43820},
      {3, 0, 0, 0, 0, 0},          {1, 76, 56, 44, 12, 43789}, {3, 0, 0, 0, 0, 0},
      {1, 76, 4, 44, 12, 43783},   {3, 0, 0, 0, 0, 0},         {1, 76, 17, 44, 12, 43778},
      {3, 0, 0, 0, 0, 0},          {1, 76, 30, 44, 12, 43828}, {3, 0, 0, 0, 0, 0},
      {1, 148, 4, 44, 12, 42268},  {3, 0, 0, 0, 0, 0},         {1, 148, 56, 44, 12, 41734},
      {3, 0, 0, 0, 0, 0},          {1, 76, 69, 44, 12, 43789}, {3, 0, 0, 0, 0, 0},
      {1, 220, 43, 44, 12, 43128}, {3, 0, 0, 0, 0, 0},         {1, 364, 69, 44, 12, 42033},
      {3, 0, 0, 0, 0, 0},          {2, 51, 4, 10, 12, 0},      {2, 63, 4, 10, 12, 0},
      {3, 0, 0, 0, 0, 0},          {0, 0, 0, 0, 0, 0},
  };
  const gauge::MouseArea* list = panel->ActiveMouseList();
  ASSERT_NE(list, nullptr);
  for (std::size_t i = 0; i < std::size(table); ++i) {
    SCOPED_TRACE("mouse area " + std::to_string(i + 1));
    const Area& a = table[i];
    const gauge::MouseArea& m = list[i];
    EXPECT_EQ(m.kind, a.kind);
    EXPECT_EQ(m.x, a.x);
    EXPECT_EQ(m.y, a.y);
    EXPECT_EQ(m.width, a.w);
    EXPECT_EQ(m.height, a.h);
    EXPECT_EQ(m.helpId, a.help);
    // Only the kind 2 entries have a cursor, an event mask and a handler; every other kind leaves
    // cursor all ones, mask 0 and no handler.
    EXPECT_EQ(m.cursor, a.kind == 2 ? 5u : 0xFFFFFFFFu);
    EXPECT_EQ(m.eventMask, a.kind == 2 ? 0x20000000u : 0u);
    EXPECT_EQ(m.handler != nullptr, a.kind == 2);
  }
}

// Each small text gauge has one string at 0,0 with five characters. hud_mph instead has three
// icons 10 pixels apart.
TEST_F(Flightlog, SmallGaugesAndHudHoldTheirOwnElements) {
  struct Row {
    const char* gauge;
    std::uint32_t token1, token2;
  };
  const Row rows[] = {{"airspeed", 61, 0},     {"radar_alt", 73, 2}, {"gun_ammo", 357, 0},
                      {"cannon_ammo", 358, 0}, {"gforce", 351, 0},   {"mach", 64, 0},
                      {"cg_pct", 795, 0},      {"hp", 402, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.gauge);
    Gauge& g = SmallGauge(r.gauge);
    const auto children = g.Children();
    ASSERT_EQ(children.size(), 1u);
    const auto& s = reinterpret_cast<const gauge::StringElement700&>(*children[0]);
    EXPECT_EQ(s.header.kind, gauge::kString);
    EXPECT_EQ(s.header.x, 0);
    EXPECT_EQ(s.header.y, 0);
    EXPECT_EQ(s.header.owner, g.header());
    EXPECT_EQ(s.source1.token, r.token1);
    EXPECT_EQ(s.source2.token, r.token2);
    EXPECT_EQ(s.charCount, 5);
  }
  Gauge& hud = SmallGauge("hud_mph");
  const auto digits = hud.Children();
  ASSERT_EQ(digits.size(), 3u);
  // Only the third hud digit reads token 61. The other two have token 0, which
  // HudMphShowsThreeDigitsOfTheSpeed shows lagging one update behind.
  const std::uint32_t tokens[] = {0, 0, 61};
  for (int i = 0; i < 3; ++i) {
    const auto& icon = reinterpret_cast<const gauge::IconElement700&>(*digits[i]);
    EXPECT_EQ(icon.header.x, 10 * i);
    EXPECT_EQ(icon.header.bitmapId, 9472u);
    EXPECT_EQ(icon.bitmapCount, 10);
    EXPECT_EQ(icon.selectionMode, 0u);
    EXPECT_EQ(icon.source.token, tokens[i]);
  }
}

TEST_F(Flightlog, BitmapsHaveTheirSizesAndThePanelItsBoxes) {
  struct Size {
    std::uint32_t id;
    int w, h;
  };
  // The 20 ids from 9472 to 9491 are each 10 by 11. Every bitmap decodes at 8 bits per pixel.
  std::vector<Size> sizes = {{4096, 436, 85}, {8192, 10, 12}, {8193, 10, 12}, {8448, 10, 12},
                             {8449, 10, 12},  {8704, 9, 9},   {8960, 44, 12}, {9216, 30, 11}};
  for (std::uint32_t id = 9472; id <= 9491; ++id) sizes.push_back({id, 10, 11});
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.id);
    const panelhost::Bitmap& b = module->DecodedBitmap(s.id);
    EXPECT_EQ(b.bitsPerPixel, 8);
    EXPECT_EQ(b.image.width, s.w);
    EXPECT_EQ(b.image.height, s.h);
  }
  const panelhost::Image& p = module->DecodedBitmap(4096).image;
  // Opaque pixel values as the decoder returns them. The border and box outlines are light, box
  // insides dark and the rest grey.
  const std::uint32_t grey = 0xFF606060, light = 0xFFE8E8E8, dark = 0xFF202020;
  EXPECT_EQ(p.at(200, 0), light);  // top edge
  EXPECT_EQ(p.at(0, 40), light);   // left edge
  EXPECT_EQ(p.at(2, 40), grey);
  EXPECT_EQ(p.at(4, 4), light);     // outline of the first box
  EXPECT_EQ(p.at(47, 15), light);   // its far corner
  EXPECT_EQ(p.at(20, 10), dark);    // inside it
  EXPECT_EQ(p.at(407, 50), light);  // the last box of the sixth column
  EXPECT_EQ(p.at(400, 50), dark);
  EXPECT_EQ(p.at(346, 60), dark);  // position box, both corners
  EXPECT_EQ(p.at(434, 83), dark);
  EXPECT_EQ(p.at(435, 83), grey);
  const panelhost::Image& green = module->DecodedBitmap(8192).image;
  const panelhost::Image& red = module->DecodedBitmap(8193).image;
  // The green lamp's bits 8 to 15 exceed its bits 16 to 23; the red lamp has the reverse. This
  // checks which bitmap is which without fixing exact colours.
  EXPECT_GT((green.at(1, 1) >> 8) & 0xFF, (green.at(1, 1) >> 16) & 0xFF);
  EXPECT_GT((red.at(1, 1) >> 16) & 0xFF, (red.at(1, 1) >> 8) & 0xFF);
}

// ------------------------------------------------------------------ recorder

TEST_F(Flightlog, ClickAreasCoverExactlyTheTwoLamps) {
  struct Point {
    int x, y;
    bool hits;
  };
  // With the areas at x 51 and 63, 10 wide, and y 4, 12 high, 60 and 72 are the last hits. 61, 62,
  // 73, y 3 and y 16 fall outside, as do points far from the lamps.
  const Point points[] = {{51, 4, true},   {60, 15, true},  {63, 4, true},   {72, 15, true},
                          {50, 4, false},  {61, 8, false},  {62, 8, false},  {73, 8, false},
                          {55, 3, false},  {55, 16, false}, {67, 16, false}, {20, 10, false},
                          {300, 60, false}};
  for (const Point& p : points) {
    EXPECT_EQ(panel->Click(p.x, p.y), p.hits) << p.x << "," << p.y;
  }
  // Every path of both handlers returns 1: idle pause, start, pause, resume,
  // stop; then a start that cannot open the log.
  const gauge::MouseArea* list = panel->ActiveMouseList();
  // The handlers are called directly with 0,0. This reaches every state path without Click's hit
  // test and checks that each returns 1.
  const auto startStop = list[25].handler;
  const auto pauseResume = list[26].handler;
  // No log is present first. Then pause while idle, start, pause, resume and stop run in turn, and
  // finally a directory named like the log makes the last start's open fail.
  std::filesystem::remove("data_log.txt");
  EXPECT_EQ(pauseResume(0, 0), 1);
  EXPECT_EQ(startStop(0, 0), 1);
  EXPECT_EQ(pauseResume(0, 0), 1);
  EXPECT_EQ(pauseResume(0, 0), 1);
  EXPECT_EQ(startStop(0, 0), 1);
  std::filesystem::remove("data_log.txt");
  std::filesystem::create_directory("data_log.txt");
  EXPECT_EQ(startStop(0, 0), 1);
}

TEST_F(Flightlog, StateTableOfTheTwoControls) {
  enum Click { kStartStop, kPauseResume };
  struct Row {
    const char* what;
    Click click;
    double recordLamp, writeLamp;  // 0 green, 1 red
    std::string file;              // whole content afterwards
    bool open;
  };
  // Each row is one click followed by an update. "file" is the whole log afterwards: a resume adds
  // kHeader again, a stop adds kEnd, and a fresh start truncates back to kStart.
  const Row rows[] = {
      {"start", kStartStop, 0, 0, kStart, true},
      {"pause", kPauseResume, 0, 1, kStart, true},
      {"resume", kPauseResume, 0, 0, kStart + kHeader, true},
      {"pause again", kPauseResume, 0, 1, kStart + kHeader, true},
      {"stop while paused", kStartStop, 1, 1, kStart + kHeader + kEnd, false},
      {"pause while idle", kPauseResume, 1, 1, kStart + kHeader + kEnd, false},
      {"start again truncates", kStartStop, 0, 0, kStart, true},
      {"stop while writing", kStartStop, 1, 1, kStart + kEnd, false},
  };
  // Before any click the lamps are red and no log file exists at all.
  Step();
  EXPECT_EQ(RecordLamp(), 1.0);
  EXPECT_EQ(WriteLamp(), 1.0);
  EXPECT_FALSE(std::filesystem::exists("data_log.txt"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.click == kStartStop) {
      StartStop();
    } else {
      PauseResume();
    }
    // The update does not advance the tick, so no row is sampled and the expected file holds only
    // the header lines.
    Step();
    EXPECT_EQ(RecordLamp(), r.recordLamp);
    EXPECT_EQ(WriteLamp(), r.writeLamp);
    EXPECT_EQ(Log(), r.file);
    EXPECT_EQ(LogHeldOpen(), r.open);
  }
}

TEST_F(Flightlog, FailedOpenStaysIdleAndRestartsTheCount) {
  Sample();
  Sample();
  // The count is five characters wide, padded with spaces.
  EXPECT_EQ(Text(kIndex), "    2");
  // A directory in place of the log makes the open fail.
  std::filesystem::create_directory("data_log.txt");
  StartStop();
  Step();
  EXPECT_EQ(RecordLamp(), 1.0);
  EXPECT_EQ(WriteLamp(), 1.0);
  // The count restarts at 0 even though the open failed. After a successful start,
  // RowsContinueTheCountAndJumpOverAPause shows the count kept.
  EXPECT_EQ(Text(kIndex), "    0");
  PauseResume();  // still idle: ignored
  Sample();
  EXPECT_EQ(Text(kIndex), "    1");
  EXPECT_FALSE(LogHeldOpen());
}

// Counts 0 and 1 come before the start, and 2 and 3 are written. 4, 5 and 6 are counted while
// paused but not written. The resume writes the header again, 7 is written, and the stop writes
// End. That makes the seven lines checked below.
TEST_F(Flightlog, RowsContinueTheCountAndJumpOverAPause) {
  Sample();
  Sample();  // two samples before recording: the first row is index 2
  StartStop();
  Sample();
  Sample();
  PauseResume();
  Sample();
  Sample();
  Sample();
  PauseResume();
  Sample();
  StartStop();
  const std::vector<std::string> lines = Split(Log(), '\n');
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Recording Enabled");
  EXPECT_EQ(lines[1] + "\n", kHeader);
  EXPECT_EQ(Split(lines[2], '\t')[0], "    2");
  EXPECT_EQ(Split(lines[3], '\t')[0], "    3");
  EXPECT_EQ(lines[4] + "\n", kHeader);  // the header again after resuming
  EXPECT_EQ(Split(lines[5], '\t')[0], "    7");
  EXPECT_EQ(lines[6], "End recording");
  for (int i : {2, 3, 5}) EXPECT_EQ(Split(lines[i], '\t').size(), 16u);
}

TEST_F(Flightlog, TickGateOpensAfterMoreThanEightTicks) {
  // The tick (token 1) for each update, and the count of samples after it.
  struct Row {
    double tick;
    int samples;
  };
  // The gate opens when the whole part of the tick is more than 8 past the last sample's. From
  // 100, going back to 50 does not move that reference, so 108 waits and 109 samples. From 118,
  // the negative ticks and 126 wait, and 127 samples.
  const Row rows[] = {
      {0, 0},   {8, 0},   {8.9, 0},           // whole part 8: not enough
      {9, 1},   {9, 1},   {9, 1},             // the same tick again: no second sample
      {17, 1},  {18, 2},  {100, 3}, {50, 3},  // backwards: the gate waits
      {108, 3}, {109, 4}, {118, 5}, {-5, 5}, {-1e12, 5}, {126, 5}, {127, 6},
  };
  for (const Row& r : rows) {
    Set(kTickToken, r.tick);
    panel->Update();
    EXPECT_EQ(SampleCount(), r.samples) << "tick " << r.tick;
  }
}

TEST_F(Flightlog, RowsReachTheDiskAsWrittenAndUnloadClosesTheLog) {
  StartStop();
  // Token 80 is bank, logged in column 9 (index 8).
  Set(80, 12.0);
  Sample();
  // Read back while recording: the row is already in the file.
  std::vector<std::string> lines = Split(Log(), '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Split(lines[2], '\t')[8], "   12");  // bank
  Sample();
  EXPECT_EQ(Split(Log(), '\n').size(), 4u);
  EXPECT_TRUE(LogHeldOpen());

  // Unloading while recording closes the log, and both rows stay, the second with index 1.
  Unload();
  EXPECT_FALSE(LogHeldOpen());
  lines = Split(Log(), '\n');
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Split(lines[3], '\t')[0], "    1");
}

TEST_F(Flightlog, RowCarriesThisUpdateBeforeRollAndThePreviousOneAfterIt) {
  StartStop();
  // Tokens of two readouts listed before Roll (Bank, MPH) and two after (Climb, Hp).
  Set(80, 10);
  Set(61, 100);
  Set(65, 1000);
  Set(402, 110000);
  // The first update deposits values without sampling, so that the previous-update columns have a
  // known value.
  Step();
  Set(80, 20);
  Set(61, 200);
  Set(65, 2000);
  Set(402, 220000);
  Sample();
  const std::vector<std::string> row = LastRow();
  ASSERT_EQ(row.size(), 16u);
  EXPECT_EQ(row[8], "   20");                        // bank: this update
  EXPECT_EQ(row[1], Format("%5.1f", 200 * 1.1517));  // TAS: this update
  // 1000 * 0.76875 = 768.75 shows as 768, and 110000 * 0.0018182 = 200.002 as 200. Both come from
  // the first update, not from 2000 and 220000.
  EXPECT_EQ(row[5], "  768");                        // climb: previous update (1000)
  EXPECT_EQ(row[11], "  200");                       // hp: previous update (110000)
}

TEST_F(Flightlog, LogBoundsValuesBeyondWholeNumbers) {
  StartStop();
  Set(73, kInf);    // alt
  Set(65, kNaN);    // climb
  Set(402, -kInf);  // hp
  Set(702, 1e12);   // thrst
  // Step and then Sample put the extreme value into both the previous and the current update.
  // Columns on either side of Roll therefore carry it.
  Step();
  Sample();
  const std::vector<std::string> row = LastRow();
  ASSERT_EQ(row.size(), 16u);
  // Infinities and 1e12 are clamped to the 32-bit limits and NaN is logged as 0.
  EXPECT_EQ(row[3], "2147483647");
  EXPECT_EQ(row[5], "    0");
  EXPECT_EQ(row[11], "-2147483648");
  EXPECT_EQ(row[12], "2147483647");
}

// ------------------------------------------------------------------ readouts

struct ReadoutCase {
  const char* gauge;
  At at;
  // The second variable is read only when the element has a second source token.
  double v, w;  // the element's first and second variable
  const char* text;
  std::uint32_t colour;
  // This index is 1-based, so it selects row[logColumn - 1].
  int logColumn;  // 1-based column of the log row it feeds, or 0
  const char* logged;
  // The value the element returns after the update, compared within a few units in the last place.
  double returns;
};

// Several gauges share one table; kPanel marks the rows of the recorder panel.
constexpr char kPanel[] = "recpanel";

// clang-format off
const ReadoutCase kReadoutCases[] = {
    // The recorder panel: gauge, position, v, w, text, colour, log column and its text, returns
    {kPanel, {4, 17},   12.34,  0,    " 12.3", kGreen,  0,  "",      12.34},
    {kPanel, {4, 30},   7.26,   0,    "  7.3", kGreen,  0,  "",      7.26},
    {kPanel, {4, 43},   60,     0,    "10.00", kGreen,  0,  "",      60 * 0.1666667},
    {kPanel, {4, 56},   12.9,   0,    "   12", kGreen,  0,  "",      12.9},
    {kPanel, {4, 56},   -0.7,   0,    "    0", kGreen,  0,  "",      -0.7},
    {kPanel, {4, 69},   0.253,  0,    " 25.3", kGreen,  0,  "",      0.253 * 100},
    {kPanel, {76, 4},   1000,   0,    " 3280", kGreen,  4,  " 3280", 1000 * 3.28084},
    {kPanel, {76, 17},  100,    0,    "115.2", kGreen,  2,  "115.2", 100 * 1.1517},
    {kPanel, {76, 30},  999,    0,    "360.0", kYellow, 3,  "360.0", 40000 * 0.009},
    {kPanel, {76, 43},  271.9,  0,    "  271", kGreen,  0,  "",      271.9},
    {kPanel, {76, 56},  -30.26, 0,    "-30.3", kGreen,  9,  "  -30", -30.26},
    {kPanel, {76, 69},  4.44,   0,    " -4.4", kGreen,  5,  "-4.44", -4.44},
    {kPanel, {76, 69},  0,      0,    "  0.0", kGreen,  5,  " 0.00", 0},
    {kPanel, {148, 4},  2420,   0,    " 4.00", kYellow, 7,  " 4.00", 2420 * 0.001652893},
    {kPanel, {148, 17}, 10000,  0,    "0.472", kGreen,  0,  "",      10000 * 0.0000472},
    {kPanel, {148, 56}, -1000,  0,    " -768", kGreen,  6,  " -768", -1000 * 0.76875},
    {kPanel, {148, 69}, 0.1,    0,    "  5.7", kGreen,  14, " 5.73", 0.1},
    {kPanel, {220, 4},  2400.5, 0,    " 2400", kGreen,  0,  "",      2400.5},
    {kPanel, {220, 17}, 550000, 0,    " 1000", kGreen,  12, " 1000", 550000 * 0.0018182},
    {kPanel, {220, 30}, 550000, 1999, " 2626", kGreen,  0,  "",      550000 * 0.0018182 * 5252 /
                                                                     2000},
    {kPanel, {220, 30}, 550000, 0,    "#####", kGreen,  0,  "",      550000 * 0.0018182 * 5252},
    {kPanel, {220, 43}, 0.5,    0,    " 28.6", kGreen,  11, "   28", 0.5},
    {kPanel, {220, 56}, 1234.9, 0,    " 1234", kGreen,  13, " 1234", 1234.9},
    {kPanel, {220, 69}, -0.05,  0,    " -2.9", kGreen,  15, "-2.86", -0.05},
    {kPanel, {292, 4},  5000,   0,    " 70.7", kGreen,  0,  "",      5000 * 0.014139},
    {kPanel, {292, 17}, 0.01,   0,    " 0.57", kGreen,  0,  "",      0.01 * 57.29579143313326},
    {kPanel, {292, 30}, 0.1,    0,    "  5.7", kGreen,  16, "  5.7", 0.1 * 57.29578},
    {kPanel, {292, 43}, -0.1,   0,    " -5.7", kGreen,  0,  "",      -0.1 * 57.29578},
    {kPanel, {292, 56}, 10000,  0,    "18.5#", kGreen,  0,  "",      10000 * 0.0018467021875},
    {kPanel, {292, 69}, 20,     0,    "68.0F", kGreen,  0,  "",      20},
    {kPanel, {364, 4},  660,    0,    " 200F", kGreen,  0,  "",      660 - 459.7},
    {kPanel, {364, 17}, 860.2,  0,    " 400F", kGreen,  0,  "",      860.2 - 459.7},
    {kPanel, {364, 30}, 600,    0,    " 140F", kGreen,  0,  "",      600 - 459.7},
    {kPanel, {364, 43}, 10000,  0,    "  69#", kGreen,  0,  "",      10000 * 0.006944},
    // The small text gauges.
    {"airspeed",    {0, 0}, 100,    0,     "  115", kGreen,  0, "", 100 * 1.1517},
    {"radar_alt",   {0, 0}, 1000,   25600, " 2952", kYellow, 0, "", 1000 * 3.28084 -
                                                                     25600 * 0.01281578125},
    {"gun_ammo",    {0, 0}, 250,    0,     "  250", kGreen,  0, "", 250},
    {"cannon_ammo", {0, 0}, 120.6,  0,     "  120", kGreen,  0, "", 120.6},
    {"gforce",      {0, 0}, -2420,  0,     "-4.00", kGreen,  0, "", -2420 * 0.001652893},
    {"mach",        {0, 0}, 14000,  0,     "0.661", kYellow, 0, "", 14000 * 0.0000472},
    {"cg_pct",      {0, 0}, 0.3,    0,     " 30.0", kGreen,  0, "", 0.3 * 100},
    {"hp",          {0, 0}, 110000, 0,     "  200", kGreen,  0, "", 110000 * 0.0018182},
};
// clang-format on

TEST_F(Flightlog, EveryReadoutConvertsFormatsColoursAndLogs) {
  // IAS reads 40000 * 0.009 = 360.0 from this word and shows "360.0" in yellow, whatever its own
  // variable holds. The IAS table row's v of 999 therefore has no effect.
  host.SetDataWord(kIasWord, 40000);  // read by IAS alone
  StartStop();
  // Some worked rows: Torque is 550000 * 0.0018182 = 1000.01 hp, times 5252 / (1999 + 1), which is
  // 2626. With a second value of 0 the divisor is 1 and the result overflows to "#####". AoA 0.1
  // shows 5.7 degrees but returns 0.1.
  for (const ReadoutCase& c : kReadoutCases) {
    SCOPED_TRACE(std::string(c.gauge) + " at " + std::to_string(c.at.x) + "," +
                 std::to_string(c.at.y) + " v=" + std::to_string(c.v));
    Gauge& g = GaugeNamed(c.gauge);
    gauge::StringElement700& s = StringAt(g, c.at);
    // The tokens are taken from the element itself, so the table only gives values.
    Set(s.source1.token, c.v);
    if (s.source2.token != 0) Set(s.source2.token, c.w);
    // One update to deposit, one that samples: every cached value is this case's.
    g.Update();
    // Only the panel samples and writes rows; a small gauge needs just its own update.
    if (&g == panel.get()) {
      Step();
      Sample();
    }
    EXPECT_EQ(g.Text(&s.header), c.text);
    EXPECT_EQ(s.textColour, c.colour);
    EXPECT_DOUBLE_EQ(g.State(&s.header).value, c.returns);
    if (c.logColumn != 0) {
      const std::vector<std::string> row = LastRow();
      ASSERT_EQ(row.size(), 16u);
      EXPECT_EQ(row[static_cast<std::size_t>(c.logColumn - 1)], c.logged);
    }
  }
  // No conversion or draw in the whole table may leave a problem on the host.
  EXPECT_THAT(host.problems(), ::testing::IsEmpty());
}

TEST_F(Flightlog, ColourBandsMeetTheirEdges) {
  // A value exactly at an edge, then the nearest value beyond it (away from 0).
  struct Edge {
    const char* gauge;
    At at;
    double k;
    double edge;
    std::uint32_t atEdge, beyond;
  };
  const Edge edges[] = {
      {"recpanel", kMph, 1.1517, 500, kYellow, kRed},
      {"recpanel", kMph, 1.1517, 300, kGreen, kYellow},
      {"airspeed", {0, 0}, 1.1517, 500, kYellow, kRed},
      {"airspeed", {0, 0}, 1.1517, 300, kGreen, kYellow},
      {"recpanel", {148, 4}, 0.001652893, 8, kYellow, kRed},
      {"recpanel", {148, 4}, 0.001652893, -8, kYellow, kRed},
      {"recpanel", {148, 4}, 0.001652893, 3, kGreen, kYellow},
      {"recpanel", {148, 4}, 0.001652893, -3, kGreen, kYellow},
      {"gforce", {0, 0}, 0.001652893, 9, kYellow, kRed},
      {"gforce", {0, 0}, 0.001652893, -9, kYellow, kRed},
      {"gforce", {0, 0}, 0.001652893, 6, kGreen, kYellow},
      {"gforce", {0, 0}, 0.001652893, -6, kGreen, kYellow},
      {"mach", {0, 0}, 0.0000472, 0.7, kYellow, kRed},
      {"mach", {0, 0}, 0.0000472, 0.5, kGreen, kYellow},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(std::string(e.gauge) + " edge " + std::to_string(e.edge));
    Gauge& g = GaugeNamed(e.gauge);
    gauge::StringElement700& s = StringAt(g, e.at);
    // The input is chosen so that v * k equals the edge exactly. The colour at the edge is then
    // tested without rounding noise.
    const double v = ExactInput(e.k, e.edge);
    Set(s.source1.token, v);
    g.Update();
    // At the edge the lower band's colour holds: 500 mph is yellow, not red, and 300 is green.
    // Each band's edge belongs to the band nearer 0.
    EXPECT_EQ(s.textColour, e.atEdge);
    // The input is stepped one double away from 0 until the product leaves the edge. The sign of
    // the edge picks the direction, so -8 g steps toward -infinity.
    double past = v;
    while (past * e.k == e.edge) past = std::nextafter(past, e.edge > 0 ? kInf : -kInf);
    Set(s.source1.token, past);
    g.Update();
    EXPECT_EQ(s.textColour, e.beyond);
  }

  // Terrain: clearance = altitude - ground, exactly 500 and 3000, then a hair less.
  const double altitude = 1000;  // metres; the ground (token 2) sets the clearance
  const double ground = 0.01281578125;
  struct Terrain {
    const char* gauge;
    At at;
  };
  // The panel's altitude readout and the radar_alt gauge share the same thresholds.
  for (const Terrain t : {Terrain{"recpanel", {76, 4}}, Terrain{"radar_alt", {0, 0}}}) {
    Gauge& g = GaugeNamed(t.gauge);
    gauge::StringElement700& s = StringAt(g, t.at);
    Set(s.source1.token, altitude);
    for (const auto& [clearance, atEdge, below] :
         {std::tuple{500.0, kYellow, kRed}, std::tuple{3000.0, kGreen, kYellow}}) {
      SCOPED_TRACE(std::string(t.gauge) + " clearance " + std::to_string(clearance));
      const double w = ExactInput(ground, altitude * 3.28084 - clearance);
      // This asserts that the subtraction, and not only the product, lands exactly on the edge.
      ASSERT_EQ(altitude * 3.28084 - w * ground, clearance);
      Set(s.source2.token, w);
      g.Update();
      EXPECT_EQ(s.textColour, atEdge);
      // Raising w by one double lowers the clearance below the edge, which moves the colour to the
      // next band down.
      double past = w;
      while (altitude * 3.28084 - past * ground == clearance) past = std::nextafter(past, kInf);
      Set(s.source2.token, past);
      g.Update();
      EXPECT_EQ(s.textColour, below);
    }
  }
}

TEST_F(Flightlog, WarningLampLightsAndColoursAoAInTheSameUpdate) {
  const gauge::ElementHeader* lamp = panel->Child(2);
  gauge::StringElement700& aoa = StringAt(*panel, kAoA);
  // Only the whole part counts, so 0.9 reads as 0.
  Set(kWarningToken, 0.9);  // whole part 0: off
  Step();
  // A lamp value of -1 for off and 0 for on. The AoA colour changes in the same update as the
  // lamp, not one update later.
  EXPECT_EQ(panel->State(lamp).value, -1.0);
  EXPECT_EQ(aoa.textColour, kGreen);
  Set(kWarningToken, -1);
  Step();
  EXPECT_EQ(panel->State(lamp).value, 0.0);
  EXPECT_EQ(aoa.textColour, kRed);
  Set(kWarningToken, 0);
  Step();
  EXPECT_EQ(aoa.textColour, kGreen);
}

// The readout shows 660 - 459.7 = 200.3 as " 200F". A value whose whole part is 0 keeps the last
// text, yet the returned value still follows the input.
TEST_F(Flightlog, RotKeepsItsTextWhileTheWholePartIsZero) {
  Set(417, 660);
  Step();
  EXPECT_EQ(Text(kRot), " 200F");
  for (double v : {0.0, 0.99, -0.99}) {
    Set(417, v);
    Step();
    EXPECT_EQ(Text(kRot), " 200F") << v;
    EXPECT_EQ(Value(kRot), v);
  }
  Set(417, 1);
  Step();
  // 1 - 459.7 = -458.7 gives "-458F".
  EXPECT_EQ(Text(kRot), "-458F");
}

TEST_F(Flightlog, IasReadsTheDataBlockNotItsVariable) {
  // 10000 * 0.009 = 90.0.
  host.SetDataWord(kIasWord, 10000);
  Set(61, 100);
  Step();
  EXPECT_EQ(Text({76, 30}), " 90.0");
  Set(61, 300);
  Step();
  EXPECT_EQ(Text({76, 30}), " 90.0");
  // Token 61 moves only MPH: 300 * 1.1517 = 345.51 shows "345.5".
  EXPECT_EQ(Text(kMph), Format("%5.1f", 300 * 1.1517));
}

TEST_F(Flightlog, TextsFitTheirBoxForExtremeValues) {
  const double extremes[] = {kInf,    -kInf,    kNaN, 1e300, -1e300, 2147483648.0, -2147483649.0,
                             99999.9, -99999.9, 1e9,  -1e9,  0.0,    -0.0};
  // The names come from the module's own list, so any gauge in it is covered.
  std::vector<std::string> names = {"recpanel"};
  for (const gauge::GaugeHeaderBase* h : module->gauges()) names.push_back(h->name);
  for (double x : extremes) {
    for (const std::string& name : names) {
      Gauge& g = GaugeNamed(name);
      for (gauge::ElementHeader* e : g.Children()) {
        if (e->kind != gauge::kString) continue;
        auto& s = reinterpret_cast<gauge::StringElement700&>(*e);
        Set(s.source1.token, x);
        if (s.source2.token != 0) Set(s.source2.token, x);
      }
      // The tick moves 9 each round, so the panel also samples and logs every extreme value.
      Set(kTickToken, tick += 9);
      g.Update();
      for (gauge::ElementHeader* e : g.Children()) {
        if (e->kind != gauge::kString) continue;
        const auto& s = reinterpret_cast<const gauge::StringElement700&>(*e);
        const std::string text = g.Text(e);
        SCOPED_TRACE(::testing::Message() << name << " at " << e->x << "," << e->y << " value " << x
                                          << ": \"" << text << "\"");
        EXPECT_LE(text.size(), static_cast<std::size_t>(s.charCount));
        // Either the whole number or the overflow mark, never a number cut short.
        const bool mark = text.find('#') != std::string::npos &&
                          text.find_first_of("0123456789") == std::string::npos;
        if (mark) {
          EXPECT_EQ(text.size(), static_cast<std::size_t>(s.charCount));
          EXPECT_THAT(text, ::testing::MatchesRegex("-?#+"));
        }
      }
    }
  }
  EXPECT_THAT(host.problems(), ::testing::IsEmpty());

  // Which texts a few of them give.
  struct Row {
    At at;
    std::uint32_t token;
    double v;
    const char* text;
  };
  // NaN gives the mark on MPH but 0 on the 4,56 readout. 1439999 * 0.006944 = 9999.35 still fits
  // as "9999#".
  const Row rows[] = {
      {kMph, 61, 1e6, "#####"},       {kMph, 61, -1e6, "-####"},
      {kMph, 61, kNaN, "#####"},      {kMph, 61, -kInf, "-####"},
      {{4, 56}, 409, 99999, "99999"}, {{4, 56}, 409, 100000, "#####"},
      {{4, 56}, 409, -9999, "-9999"}, {{4, 56}, 409, -10000, "-####"},
      {{4, 56}, 409, kNaN, "    0"},  {{364, 43}, 418, 1439999, "9999#"},
  };
  for (const Row& r : rows) {
    Set(r.token, r.v);
    Step();
    EXPECT_EQ(Text(r.at), r.text) << r.v;
  }

  // Torque with an engine speed of -1 divides by zero: 0/0 shows 0, x/0 the mark.
  Set(390, -1);
  Set(402, 0);
  Step();
  EXPECT_EQ(Text(kTorq), "    0");
  Set(402, 1000);
  Step();
  EXPECT_EQ(Text(kTorq), "#####");
  Set(402, -1000);
  Step();
  EXPECT_EQ(Text(kTorq), "-####");
}

TEST_F(Flightlog, DecimalsThatDoNotFitDropOneByOneBeforeTheMark) {
  // Each readout shows x = v * k + offset; v is chosen to show x. The values
  // keep clear of rounding ties, so the texts are the formats' own.
  struct Readout {
    const char* gauge;
    At at;
    std::uint32_t token;
    double k, offset;
  };
  // Each readout lists its token, factor and offset, so any shown value x maps back to an input.
  const Readout bank{"recpanel", {76, 56}, 80, 1, 0};                      // "%5.1f"
  const Readout cg{"cg_pct", {0, 0}, 795, 100, 0};                         // "%5.1f"
  const Readout trim{"recpanel", {292, 17}, 783, 57.29579143313326, 0};    // "%5.2f"
  const Readout gs{"recpanel", {148, 4}, 351, 0.001652893, 0};             // "%5.2f"
  const Readout mach{"recpanel", {148, 17}, 64, 0.0000472, 0};             // "%5.3f"
  const Readout machGauge{"mach", {0, 0}, 64, 0.0000472, 0};               // "%5.3f"
  const Readout manifold{"recpanel", {292, 56}, 342, 0.0018467021875, 0};  // "%4.1f#"
  const Readout outside{"recpanel", {292, 69}, 341, 1.8, 32};              // "%4.1fF"
  struct Case {
    const Readout& readout;
    double x;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {bank, 999.94, "999.9"},    {bank, 999.96, " 1000"},   {bank, 1000.0, " 1000"},
      {bank, 99999.4, "99999"},   {bank, 99999.6, "#####"},
      {bank, -99.94, "-99.9"},    {bank, -99.96, " -100"},   {bank, -123.4, " -123"},
      {bank, -180.0, " -180"},    {bank, -9999.4, "-9999"},  {bank, -9999.6, "-####"},
      {cg, 1234.5678, " 1235"},   {cg, -1234.4, "-1234"},
      {trim, 99.994, "99.99"},    {trim, 100.0, "100.0"},    {trim, 999.94, "999.9"},
      {trim, 999.96, " 1000"},    {trim, 99999.4, "99999"},  {trim, 100000.0, "#####"},
      {trim, -9.994, "-9.99"},    {trim, -10.0, "-10.0"},    {trim, -99.94, "-99.9"},
      {trim, -99.996, " -100"},   {trim, -10000.0, "-####"},
      {gs, 12.34, "12.34"},       {gs, -12.34, "-12.3"},
      {mach, 9.9994, "9.999"},    {mach, 10.0, "10.00"},     {mach, 99.994, "99.99"},
      {mach, 100.0, "100.0"},     {mach, 1000.0, " 1000"},   {mach, 123456.0, "#####"},
      {mach, -1.5, "-1.50"},      {mach, -10.0, "-10.0"},    {mach, -1000.0, "-1000"},
      {mach, -10000.0, "-####"},  {machGauge, 12.3456, "12.35"},
      {manifold, 99.94, "99.9#"}, {manifold, 100.0, " 100#"}, {manifold, 9999.4, "9999#"},
      {manifold, 9999.6, "#####"}, {manifold, -9.94, "-9.9#"}, {manifold, -10.0, " -10#"},
      {manifold, -999.4, "-999#"}, {manifold, -999.6, "-####"},
      {outside, 99.94, "99.9F"},  {outside, 100.0, " 100F"}, {outside, 9999.4, "9999F"},
      {outside, 9999.6, "#####"}, {outside, -9.94, "-9.9F"}, {outside, -10.4, " -10F"},
      {outside, -10.6, " -11F"},  {outside, -999.4, "-999F"}, {outside, -999.6, "-####"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.readout.gauge) + " at " + std::to_string(c.readout.at.x) + "," +
                 std::to_string(c.readout.at.y) + " showing " + std::to_string(c.x));
    Gauge& g = GaugeNamed(c.readout.gauge);
    gauge::StringElement700& s = StringAt(g, c.readout.at);
    // v = (x - offset) / k. For the outside temperature, 99.94 shown needs v = (99.94 - 32) / 1.8.
    Set(c.readout.token, (c.x - c.readout.offset) / c.readout.k);
    g.Update();
    EXPECT_EQ(g.Text(&s.header), c.text);
  }
  // IAS and MPH from 1000.
  host.SetDataWord(kIasWord, 111112);  // 1000.008
  Set(61, 1000.04 / 1.1517);
  Step();
  EXPECT_EQ(Text({76, 30}), " 1000");
  EXPECT_EQ(Text(kMph), " 1000");
  EXPECT_THAT(host.problems(), ::testing::IsEmpty());
}

// The same mach value colours the small mach gauge but leaves the panel's mach readout green.
TEST_F(Flightlog, PanelMachHasNoColourRuleAndIasTurnsRedOver500) {
  gauge::StringElement700& mach = StringAt(*panel, {148, 17});
  gauge::StringElement700& ias = StringAt(*panel, {76, 30});
  Gauge& machGauge = SmallGauge("mach");
  gauge::StringElement700& machText = StringAt(machGauge, {0, 0});
  struct Case {
    double mach;
    std::uint32_t panelColour, gaugeColour;
  };
  // Mach 0.6 is yellow and 0.8 red on the small gauge, matching its 0.5 and 0.7 edges.
  for (const Case& c :
       {Case{0.6, kGreen, kYellow}, Case{0.8, kGreen, kRed}, Case{0.4, kGreen, kGreen}}) {
    Set(64, c.mach / 0.0000472);
    Step();
    machGauge.Update();
    EXPECT_EQ(mach.textColour, c.panelColour) << c.mach;
    EXPECT_EQ(machText.textColour, c.gaugeColour) << c.mach;
  }
  struct IasCase {
    std::int32_t word;  // x = word * 0.009
    std::uint32_t colour;
  };
  // 55555 * 0.009 = 499.995 is yellow and 55556 gives 500.004, red. 33333 gives 299.997, green,
  // and 33334 gives 300.006, yellow.
  for (const IasCase& c : {IasCase{55555, kYellow}, IasCase{55556, kRed}, IasCase{60000, kRed},
                           IasCase{33333, kGreen}, IasCase{33334, kYellow}}) {
    host.SetDataWord(kIasWord, c.word);
    Step();
    EXPECT_EQ(ias.textColour, c.colour) << c.word;
  }
}

TEST_F(Flightlog, LampsShowTheirBitmapsInEachState) {
  // The bitmap an icon shows: its first id plus the index its value selects.
  auto shown = [&](std::size_t child) {
    const auto& icon = *reinterpret_cast<const gauge::IconElement700*>(panel->Child(child));
    const int index = panelhost::IconIndex(icon, panel->State(panel->Child(child)).value);
    return index < 0 ? 0u : icon.header.bitmapId + static_cast<std::uint32_t>(index);
  };
  struct Row {
    const char* state;
    std::uint32_t record, write;
  };
  Step();
  // Idle shows the second bitmap of each lamp, and writing shows the first. A pause changes only
  // the write lamp.
  const Row idle{"idle", 8193, 8449};
  EXPECT_EQ(shown(0), idle.record);
  EXPECT_EQ(shown(1), idle.write);
  const Row rows[] = {
      {"writing", 8192, 8448}, {"paused", 8192, 8449}, {"writing again", 8192, 8448}};
  StartStop();
  Step();
  EXPECT_EQ(shown(0), rows[0].record);
  EXPECT_EQ(shown(1), rows[0].write);
  PauseResume();
  Step();
  EXPECT_EQ(shown(0), rows[1].record);
  EXPECT_EQ(shown(1), rows[1].write);
  PauseResume();
  Step();
  EXPECT_EQ(shown(0), rows[2].record);
  EXPECT_EQ(shown(1), rows[2].write);
  StartStop();
  Step();
  EXPECT_EQ(shown(0), idle.record);
  EXPECT_EQ(shown(1), idle.write);
}

// The count text and the returned value come from different places: the text is the number of
// samples, the value the raw tick. 27.5 opens the gate from 0, and 30.25 does not.
TEST_F(Flightlog, IndexReadoutShowsTheCountAndReturnsTheTick) {
  Set(kTickToken, 27.5);
  panel->Update();
  EXPECT_EQ(Text(kIndex), "    1");
  EXPECT_EQ(Value(kIndex), 27.5);
  Set(kTickToken, 30.25);
  panel->Update();
  EXPECT_EQ(Text(kIndex), "    1");
  EXPECT_EQ(Value(kIndex), 30.25);
}

TEST_F(Flightlog, RowsCarryTheTurnAndRollRatesOfTheirOwnSample) {
  StartStop();
  struct Row {
    double heading, bank;  // tokens 84 and 80 at the sample
    const char* turn;      // log column 8 and the Turn text
    const char* roll;      // log column 10 and the Roll text
  };
  // Rates are 18 times the whole-part change divided by the ticks since the last sample. The first
  // heading 359 wraps to -1, so 18 * -1 / 9 = -2. Roll uses the opposite sign: bank +10 gives -20.
  const Row rows[] = {
      {359, 10, "   -2", "  -20"},  // first sample: from 0 over 9 ticks; 359 wraps to -1
      {1, 30, "    4", "  -40"},    // 359 -> 1: +2; bank +20
      {1, 12, "    0", "   36"},    // bank -18
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.heading) + " " + std::to_string(r.bank));
    Set(84, r.heading);
    Set(80, r.bank);
    Sample();
    const std::vector<std::string> row = LastRow();
    ASSERT_EQ(row.size(), 16u);
    EXPECT_EQ(row[7], r.turn);
    EXPECT_EQ(row[9], r.roll);
    EXPECT_EQ(Text(kTurn), r.turn);
    EXPECT_EQ(Text(kRoll), r.roll);
  }
}

// ------------------------------------------------------------- rates, position, hud

TEST_F(Flightlog, RatesWrapAndDivideByTheTicksBetweenSamples) {
  struct Case {
    At at;
    std::uint32_t token;
    double from, to;
    int ticks;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {kTurn, 84, 359, 1,    9,  "    4"},  // wraps the short way round
      {kTurn, 84, 1,   359,  9,  "   -4"},
      {kRoll, 80, 0,   10,   9,  "  -20"},  // roll rate has the opposite sign
      {kTurn, 84, 0,   180,  9,  "  360"},  // exactly 180: not wrapped
      {kTurn, 84, 0,   181,  9,  " -358"},  // 181 is -179
      {kTurn, 84, 180, 0,    9,  " -360"},  // exactly -180: not wrapped
      {kTurn, 84, 181, 0,    9,  "  358"},
      {kTurn, 84, 0,   7,    10, "   12"},  // 126 / 10, toward zero
      {kRoll, 80, 0,   7,    10, "  -12"},
      {kTurn, 84, 0.9, 1.1,  9,  "    2"},  // whole parts are differenced
      {kTurn, 84, 0,   -0.9, 9,  "    0"},
      {kTurn, 84, 0,   1000, 9,  " -160"},  // beyond a circle: whole turns taken away
      {kRoll, 80, 0,   -1e12, 9, "  256"},  // INT32_MIN less 5965232 turns: -128
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " in " +
                 std::to_string(c.ticks));
    // One sample sets the reference, then a step of c.ticks takes the next. The return value is
    // the raw input, not the rate.
    Set(c.token, c.from);
    Sample();
    Set(c.token, c.to);
    Step(c.ticks);
    EXPECT_EQ(Text(c.at), c.text);
    EXPECT_EQ(Value(c.at), c.to);
  }
}

TEST_F(Flightlog, FirstRateDiffersFromZeroAndHoldsBetweenSamples) {
  Set(84, 90);
  Set(80, 45);
  Set(kTickToken, 18);
  panel->Update();
  // No earlier sample exists, so the change is taken from 0 over the 18 ticks since tick 0.
  EXPECT_EQ(Text(kTurn), "   90");  // 18 * 90 / 18
  EXPECT_EQ(Text(kRoll), "  -45");
  Set(84, 120);
  // 26 is only 8 past 18, so no sample happens and the shown rates hold.
  Set(kTickToken, 26);  // 8 ticks: no sample, the last rates stay
  panel->Update();
  EXPECT_EQ(Text(kTurn), "   90");
  EXPECT_EQ(Text(kRoll), "  -45");
  Set(kTickToken, 27);
  panel->Update();
  EXPECT_EQ(Text(kTurn), "   60");  // 18 * 30 / 9
  EXPECT_EQ(Text(kRoll), "    0");
}

TEST_F(Flightlog, LatitudeAndLongitudeTexts) {
  // Latitude is in seconds of arc per unit of token 71, and longitude in degrees per unit of token
  // 72.
  const double latitudeSeconds = 0.0647886 / 2;    // per unit of token 71
  const double longitudeDegrees = 1.27897692e-12;  // per unit of token 72
  const double east180 = ExactInput(longitudeDegrees, 180);
  struct Case {
    At at;
    std::uint32_t token;
    double v;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {kLatitude, 71, (47 + 6.5 / 60) * 3600 / latitudeSeconds,    "N 47 06.50"},
      {kLatitude, 71, 0,                                           "N 00 00.00"},
      {kLatitude, 71, -(33 + 52.0 / 60) * 3600 / latitudeSeconds,  "S 33 52.00"},
      {kLatitude, 71, (11 - 1e-5) * 3600 / latitudeSeconds,        "N 10 60.00"},  // never carried
      {kLatitude, 71, 150 * 3600 / latitudeSeconds,                "##########"},
      {kLatitude, 71, kInf,                                        "##########"},
      {kLatitude, 71, kNaN,                                        "##########"},
      {kLongitude, 72, (360 - 122 - 19.75 / 60) / longitudeDegrees, "W122 19.75"},
      {kLongitude, 72, east180,                                    "E180 00.00"},
      {kLongitude, 72, 180.5 / longitudeDegrees,                   "W179 30.00"},
      {kLongitude, 72, 0,                                          "E000 00.00"},
      {kLongitude, 72, -4.5 / longitudeDegrees,                    "E-05 30.00"},
      {kLongitude, 72, -200 / longitudeDegrees,                    "-#########"},
      {kLongitude, 72, -kInf,                                      "-#########"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Set(c.token, c.v);
    Step();
    EXPECT_EQ(Text(c.at), c.text) << c.v;
  }
  // Each returns its position: latitude in seconds of arc (unsigned), longitude in degrees.
  Set(71, -1000);
  Set(72, east180);
  Step();
  EXPECT_DOUBLE_EQ(Value(kLatitude), 1000 * 0.0647886 / 2);
  EXPECT_EQ(Value(kLongitude), 180.0);
}

TEST_F(Flightlog, HudMphShowsThreeDigitsOfTheSpeed) {
  Gauge& hud = SmallGauge("hud_mph");
  const auto digits = hud.Children();
  auto shown = [&] {
    std::string s;
    for (const gauge::ElementHeader* d : digits)
      s += std::to_string(static_cast<int>(hud.State(d).value));
    return s;
  };
  // Before the units icon has formatted a speed, the two others show 0.
  Set(61, 200);
  hud.Update();
  EXPECT_EQ(shown(), "000");
  hud.Update();
  EXPECT_EQ(shown(), "230");  // 200 * 1.1517 = 230.34

  // Hundreds and tens show the speed of the previous update, units the new one.
  Set(61, 57.8 / 1.1517);
  hud.Update();
  EXPECT_EQ(shown(), "237");
  hud.Update();
  EXPECT_EQ(shown(), "057");

  struct Case {
    double mph;
    const char* digits;
  };
  // Speeds are clamped to 0..999 before the digits are taken: 1234 and infinity show 999, while
  // negatives and NaN show 000.
  const Case cases[] = {{0, "000"},   {9.99, "009"}, {999.9, "999"}, {1234, "999"},
                        {-57, "000"}, {kInf, "999"}, {kNaN, "000"},  {-kInf, "000"}};
  for (const Case& c : cases) {
    Set(61, c.mph / 1.1517);
    hud.Update();
    hud.Update();
    EXPECT_EQ(shown(), c.digits) << c.mph;
  }
}

}  // namespace

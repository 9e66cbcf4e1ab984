// The engine controls (ignition_selector "mag", starter_crank "handle",
// fuel_ratio_lever "mixture"), the GaugeSound library and panelhost's engine
// model, driven through the loaded module binaries the way the host drives
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine_controls/fuel_ratio_lever/mixture_geometry.h"
#include "engine_controls/ignition_selector/selector_geometry.h"
#include "engine_controls/starter_crank/crank_geometry.h"
#include "host/checks/validate.h"
#include "host/core/engine_model.h"
#include "host/core/host.h"
#include "host/draw/render.h"
#include "sound/gauge_sound.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using panelhost::EngineModel;
using panelhost::Gauge;
using panelhost::Host;
using panelhost::Module;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testsupport::ModulePath;
using testsupport::TempDir;

// Key event ids the three controls send. The selector's left area sends kTowardZero and its right
// area kTowardTwo. The crank sends kStarterEngage and kStarterCrank once engaged. The mixture's
// upper area sends kRicher and its lower area kLeaner.
constexpr std::uint32_t kTowardZero = 65634;
constexpr std::uint32_t kTowardTwo = 65635;
constexpr std::uint32_t kStarterCrank = 65931;
constexpr std::uint32_t kStarterEngage = 65932;
constexpr std::uint32_t kRicher = 65775;
constexpr std::uint32_t kLeaner = 65777;
// Relative path the selector's load call must pass. SoundFolder places the wave at
// SOUND/QLMT_Zx401_sw1.wav under the test's folder.
constexpr const char* kSoundPath = "SOUND\\QLMT_Zx401_sw1.wav";

// Points inside the selector's right-hand (step up) and left-hand areas.
constexpr int kRightX = 250, kLeftX = 60, kSelectorY = 150;

// One module, a host and one installed-on-demand gauge.
struct Panel {
  // Declared before host and gauge, so the module is built first. Its handle is then passed to
  // both.
  std::unique_ptr<Module> module;
  Host host;
  std::unique_ptr<Gauge> gauge;

  Panel(const char* moduleName, const char* gaugeName)
      : module(Module::Load(ModulePath(moduleName))) {
    host.Attach(*module);
    gauge = std::make_unique<Gauge>(host, *module, module->FindGauge(gaugeName));
  }
  // Destroys the gauge first, while the host and module it was built from still exist.
  ~Panel() { gauge.reset(); }

  // Ids of the key events the host has recorded since the last ClearKeyEvents, in the order they
  // were sent.
  std::vector<std::uint32_t> Keys() const {
    std::vector<std::uint32_t> ids;
    for (const auto& k : host.keyEvents()) ids.push_back(k.id);
    return ids;
  }
  // "operation result" per sound call, e.g. "play 1".
  std::vector<std::string> Sounds() const {
    // Each host sound call as "operation result", for example "load 1" or "play 0", in call order.
    std::vector<std::string> calls;
    for (const auto& s : host.soundCalls())
      calls.push_back(s.operation + " " + std::to_string(s.result));
    return calls;
  }
  // State value of a child element, by default the first child: the selector lever, crank arm or
  // mixture knob.
  double Value(std::size_t child = 0) const { return gauge->State(gauge->Child(child)).value; }
  // Writes 399, 400 and 401 to the host. The selector reads them when it starts or updates, not
  // when they are set.
  void SetMagnetos(double v399, double v400, double v401) {
    host.SetVariable(399, v399);
    host.SetVariable(400, v400);
    host.SetVariable(401, v401);
  }
};

// A working folder holding the click sound where the selector looks for it.
struct SoundFolder : TempDir {
  SoundFolder() {
    fs::create_directory(path() / "SOUND");
    // The wave is copied from the distribution folder, so a test can delete its copy without
    // touching the shipped file.
    fs::copy_file(fs::path(PANEL_DIST_DIR) / "SOUND" / "QLMT_Zx401_sw1.wav",
                  path() / "SOUND" / "QLMT_Zx401_sw1.wav");
  }
};

// Makes every play of the Linux stand-in fail while it lives.
struct FailingPlays {
  // Setting the variable to "1" makes plays fail. The destructor unsets it, so later tests play
  // normally again.
  FailingPlays() { setenv(kGaugeSoundFailPlayVariable, "1", 1); }
  ~FailingPlays() { unsetenv(kGaugeSoundFailPlayVariable); }
};

// ---------------------------------------------------------------- records and pictures

TEST(EngineControlRecords, ValidateAndShareOneEmptyHook) {
  // Only findings with outcome kFail fail the test; other outcomes are accepted.
  for (const char* name : {"ignition_selector", "starter_crank", "fuel_ratio_lever"}) {
    auto module = Module::Load(ModulePath(name));
    for (const auto& f : panelhost::Validate(*module)) {
      if (f.outcome == panelhost::Outcome::kFail)
        ADD_FAILURE() << name << ": " << panelhost::Describe(f);
    }
    // Init and deinit are the same function pointer: one hook serves both.
    EXPECT_EQ(module->linkage()->init, module->linkage()->deinit) << name;
    EXPECT_EQ(module->gauges().size(), 1u) << name;
  }
}

// Every record field the three modules define, typed from their descriptions.
struct FailureSpec {
  // One failure binding: a failure key and the action taken when it is active.
  std::uint32_t key, action;
};
struct ElementSpec {
  std::uint32_t kind, bitmapId;
  int x, y, pivotX, pivotY;
  std::uint32_t drawFlags;
  std::vector<FailureSpec> failures;  // empty: no failure list
};
struct AreaSpec {
  std::uint32_t kind;
  int x, y, width, height;
  std::uint32_t cursor, helpId, eventMask;
  bool handler;
};
struct ControlSpec {
  const char* module;
  const char* gauge;
  std::uint32_t defaultWidth;
  ElementSpec background, child;
  std::vector<AreaSpec> areas;
};

// Cursor value expected in the area list's non-click entries (kinds 1, 3 and 0).
constexpr std::uint32_t kNone = 0xFFFFFFFF;
// clang-format off
const ControlSpec kControls[] = {
    {"ignition_selector", "mag", 38,
     {0, 4096, 0, 0, 0, 0, 1, {{20, 2}}},
     {4, 8192, 2, 77, 0, 0, 3, {}},
     {{1, 0, 0, 0, 0, kNone, 41478, 0, false},
      {2, 152, 4, 146, 292, 1, 0, 0x20000000, true},
      {2, 6, 4, 146, 292, 2, 0, 0x20000000, true},
      {3, 0, 0, 0, 0, kNone, 0, 0, false},
      {0, 0, 0, 0, 0, kNone, 0, 0, false}}},
    {"starter_crank", "handle", 38,
     {0, 4096, 0, 0, 0, 0, 1, {{20, 2}}},
     {1, 4099, 177, 122, 20, 20, 3, {{20, 2}}},
     {{1, 0, 0, 0, 0, kNone, 43877, 0, false},
      {2, 51, 50, 300, 531, 5, 0, 0x20200000, true},
      {3, 0, 0, 0, 0, kNone, 0, 0, false},
      {0, 0, 0, 0, 0, kNone, 0, 0, false}}},
    {"fuel_ratio_lever", "mixture", 38,
     {0, 4096, 0, 0, 0, 0, 1, {{20, 2}}},
     {3, 4099, 0, 35, 0, 0, 3, {}},
     {{1, 0, 0, 0, 0, kNone, 43176, 0, false},
      {2, 0, 0, 108, 50, 1, 0, 0x20200000, true},
      {2, 0, 46, 108, 53, 2, 0, 0x20200000, true},
      {3, 0, 0, 0, 0, kNone, 0, 0, false},
      {0, 0, 0, 0, 0, kNone, 0, 0, false}}},
};
// clang-format on

void ExpectElement(const gauge::ElementHeader& e, const ElementSpec& spec,
                   const gauge::GaugeHeaderBase* owner) {
  // Compares every header field with the spec. The owner must point at the gauge header's base
  // record.
  EXPECT_EQ(e.kind, spec.kind);
  EXPECT_EQ(e.bitmapId, spec.bitmapId);
  EXPECT_EQ(e.x, spec.x);
  EXPECT_EQ(e.y, spec.y);
  EXPECT_EQ(e.pivotX, spec.pivotX);
  EXPECT_EQ(e.pivotY, spec.pivotY);
  EXPECT_EQ(e.drawFlags, spec.drawFlags);
  EXPECT_EQ(e.owner, owner);
  // An empty spec means the element must have no failure list at all (a null pointer), not an
  // empty one.
  if (spec.failures.empty()) {
    EXPECT_EQ(e.failures, nullptr);
    return;
  }
  ASSERT_NE(e.failures, nullptr);
  // Runs one entry past the spec, because i <= size, to check the list's terminating {0, 0} entry.
  // With one binding {20, 2}, i = 0 checks 20/2 and i = 1 checks 0/0.
  for (std::size_t i = 0; i <= spec.failures.size(); ++i) {
    const FailureSpec want = i < spec.failures.size() ? spec.failures[i] : FailureSpec{0, 0};
    EXPECT_EQ(e.failures[i].key, want.key) << "binding " << i;
    EXPECT_EQ(e.failures[i].action, want.action) << "binding " << i;
  }
}

TEST(EngineControlRecords, HoldEveryFieldOfTheirDescription) {
  for (const ControlSpec& spec : kControls) {
    SCOPED_TRACE(spec.module);
    auto module = Module::Load(ModulePath(spec.module));
    // One import, the host services, then the end; nothing filled before a host attaches.
    const gauge::ImportEntry* imports = module->importTable();
    // The first import entry has id 0x0F and a null address until a host attaches. The entry with
    // id 0 ends the table.
    EXPECT_EQ(imports[0].id, 0x0Fu);
    EXPECT_EQ(imports[0].address, nullptr);
    EXPECT_EQ(imports[1].id, 0u);
    EXPECT_EQ(imports[1].address, nullptr);
    EXPECT_EQ(module->linkage()->moduleId, 0x13u);

    // The header is read in its version-700 layout to reach callback and mouseAreas beyond the
    // base record.
    auto* header = reinterpret_cast<gauge::GaugeHeader700*>(module->FindGauge(spec.gauge));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->base.version, 700u);
    EXPECT_EQ(header->base.defaultWidth, spec.defaultWidth);
    EXPECT_EQ(header->base.zero40, 0u);
    EXPECT_NE(header->callback, nullptr);
    // Exactly one root element: the slot after it is the list's null terminator.
    ASSERT_EQ(header->base.elements[1], nullptr);

    const gauge::ElementHeader& root = *header->base.elements[0];
    {
      SCOPED_TRACE("background");
      ExpectElement(root, spec.background, &header->base);
    }
    // The root has exactly one child, and that child has no children of its own.
    ASSERT_NE(root.children, nullptr);
    ASSERT_NE(root.children[0], nullptr);
    EXPECT_EQ(root.children[1], nullptr);
    const gauge::ElementHeader& child = *root.children[0];
    {
      SCOPED_TRACE("child");
      ExpectElement(child, spec.child, &header->base);
      EXPECT_EQ(child.children, nullptr);
    }

    const gauge::MouseArea* areas = header->mouseAreas;
    ASSERT_NE(areas, nullptr);
    // Entries are checked in spec order, including the trailing entries of kinds 3 and 0.
    for (std::size_t i = 0; i < spec.areas.size(); ++i) {
      SCOPED_TRACE("mouse area " + std::to_string(i + 1));
      const AreaSpec& want = spec.areas[i];
      EXPECT_EQ(areas[i].kind, want.kind);
      EXPECT_EQ(areas[i].x, want.x);
      EXPECT_EQ(areas[i].y, want.y);
      EXPECT_EQ(areas[i].width, want.width);
      EXPECT_EQ(areas[i].height, want.height);
      EXPECT_EQ(areas[i].cursor, want.cursor);
      EXPECT_EQ(areas[i].helpId, want.helpId);
      EXPECT_EQ(areas[i].eventMask, want.eventMask);
      // Only whether a handler is present is compared, since the address depends on where the
      // module is loaded.
      EXPECT_EQ(areas[i].handler != nullptr, want.handler);
    }
  }
}

TEST(EngineControlRecords, KindFieldsOfTheLeverTheArmAndTheKnob) {
  {
    SCOPED_TRACE("mag lever");
    auto module = Module::Load(ModulePath("ignition_selector"));
    const auto& lever = *reinterpret_cast<const gauge::IconElement700*>(
        module->FindGauge("mag")->elements[0]->children[0]);
    EXPECT_EQ(lever.source.token, 0u);
    EXPECT_EQ(lever.selectionMode, 1u);
    // Selection parameter 3.0 and four bitmaps match the lever frames 8192 to 8195.
    EXPECT_EQ(lever.selectionParameter, 3.0);
    EXPECT_EQ(lever.bitmapCount, 4);
    EXPECT_NE(lever.callback, nullptr);
  }
  {
    SCOPED_TRACE("crank arm");
    auto module = Module::Load(ModulePath("starter_crank"));
    const gauge::ElementHeader& root = *module->FindGauge("handle")->elements[0];
    const auto& arm = *reinterpret_cast<const gauge::NeedleElement700*>(root.children[0]);
    // The arm and the root share one failure list, at the same address.
    EXPECT_EQ(arm.header.failures, root.failures);  // one list for both
    EXPECT_EQ(arm.source.token, 0u);
    EXPECT_NE(arm.callback, nullptr);
    struct Point {
      int x, y;
      double value;
    };
    // The first and last points are the same pixel, for values 0 and 8000, so the arm goes once
    // all the way round. An arm value of 8000 would therefore draw like 0.
    const Point points[] = {{205, 489, 0.0},
                            {47, 214, 2000.0},
                            {202, 95, 4000.0},
                            {358, 214, 6000.0},
                            {205, 489, 8000.0}};
    ASSERT_EQ(arm.calibrationCount, 5);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE("point " + std::to_string(i + 1));
      EXPECT_EQ(arm.calibration[i].x, points[i].x);
      EXPECT_EQ(arm.calibration[i].y, points[i].y);
      EXPECT_EQ(arm.calibration[i].value, points[i].value);
      EXPECT_EQ(arm.calibration[i].degrees, 0.0);
    }
  }
  {
    SCOPED_TRACE("mixture knob");
    auto module = Module::Load(ModulePath("fuel_ratio_lever"));
    const auto& knob = *reinterpret_cast<const gauge::SliderElement700*>(
        module->FindGauge("mixture")->elements[0]->children[0]);
    EXPECT_EQ(knob.xSource.token, 0u);
    EXPECT_EQ(knob.ySource.token, 393u);
    // The knob takes its vertical position from variable 393, scaled by -35.
    EXPECT_EQ(knob.yScale, -35.0);
  }
}

struct PictureCase {
  const char* module;
  std::uint32_t id;
  int width, height, bits;
};

class EngineControlPicture : public ::testing::TestWithParam<PictureCase> {};

// Decodes the bitmap by its id and checks its pixel size and bit depth.
TEST_P(EngineControlPicture, HasItsSizeAndDepth) {
  const PictureCase& c = GetParam();
  auto module = Module::Load(ModulePath(c.module));
  const panelhost::Bitmap& bitmap = module->DecodedBitmap(c.id);
  EXPECT_EQ(bitmap.image.width, c.width);
  EXPECT_EQ(bitmap.image.height, c.height);
  EXPECT_EQ(bitmap.bitsPerPixel, c.bits);
}

// The selector's four lever frames all share one size, 355 x 278. The mixture pictures are 24-bit;
// the other two modules' pictures are 8-bit.
INSTANTIATE_TEST_SUITE_P(All, EngineControlPicture,
                         ::testing::Values(PictureCase{"ignition_selector", 4096, 355, 355, 8},
                                           PictureCase{"ignition_selector", 8192, 355, 278, 8},
                                           PictureCase{"ignition_selector", 8193, 355, 278, 8},
                                           PictureCase{"ignition_selector", 8194, 355, 278, 8},
                                           PictureCase{"ignition_selector", 8195, 355, 278, 8},
                                           PictureCase{"starter_crank", 4096, 355, 355, 8},
                                           PictureCase{"starter_crank", 4099, 116, 42, 8},
                                           PictureCase{"fuel_ratio_lever", 4096, 109, 105, 24},
                                           PictureCase{"fuel_ratio_lever", 4099, 110, 110, 24}));

// Only the low 24 colour bits are tested, so pure black counts as not drawn whatever its top byte
// holds.
bool Drawn(const panelhost::Image& image, int x, int y) { return (image.at(x, y) & 0xFFFFFF) != 0; }

// Whether every drawn pixel lies in the box (inclusive bounds).
bool DrawnOnlyIn(const panelhost::Image& image, int left, int top, int right, int bottom) {
  // Scans every pixel and returns false at the first drawn pixel outside the inclusive box.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (Drawn(image, x, y) && (x < left || x > right || y < top || y > bottom)) return false;
    }
  }
  return true;
}

TEST(EngineControlPictures, PartsSitWhereTheRecordsPlaceThem) {
  {
    namespace geo = selector_geometry;
    auto module = Module::Load(ModulePath("ignition_selector"));
    // The lever's ball knob covers the hub in every frame; the face's corners are black.
    for (std::uint32_t id = 8192; id < 8196; ++id) {
      EXPECT_TRUE(Drawn(module->DecodedBitmap(id).image, geo::kHubX - geo::kLeverX,
                        geo::kHubY - geo::kLeverY))
          << id;
    }
    // The face is 355 pixels square, so (0, 0) and (354, 354) are its opposite corners.
    EXPECT_FALSE(Drawn(module->DecodedBitmap(4096).image, 0, 0));
    EXPECT_FALSE(Drawn(module->DecodedBitmap(4096).image, 354, 354));
  }
  {
    namespace geo = crank_geometry;
    auto module = Module::Load(ModulePath("starter_crank"));
    EXPECT_TRUE(Drawn(module->DecodedBitmap(4099).image, geo::kArmPivotX, geo::kArmPivotY));
    EXPECT_TRUE(Drawn(module->DecodedBitmap(4096).image, geo::kHubX, geo::kHubY));
    EXPECT_FALSE(Drawn(module->DecodedBitmap(4096).image, 0, 0));
  }
  {
    namespace geo = mixture_geometry;
    auto module = Module::Load(ModulePath("fuel_ratio_lever"));
    const panelhost::Image& rod = module->DecodedBitmap(4096).image;
    // The rod stays inside its box and reaches two opposite corners, so it fills the box exactly.
    EXPECT_TRUE(DrawnOnlyIn(rod, geo::kRodLeft, geo::kRodTop, geo::kRodRight, geo::kRodBottom));
    EXPECT_TRUE(Drawn(rod, geo::kRodLeft, geo::kRodTop));
    EXPECT_TRUE(Drawn(rod, geo::kRodRight, geo::kRodBottom));
    const panelhost::Image& knob = module->DecodedBitmap(4099).image;
    EXPECT_TRUE(
        DrawnOnlyIn(knob, geo::kKnobLeft, geo::kKnobTop, geo::kKnobRight, geo::kKnobBottom));
    // At its middle row and middle column, the knob must reach all four edges of its box.
    const int midX = (geo::kKnobLeft + geo::kKnobRight) / 2;
    const int midY = (geo::kKnobTop + geo::kKnobBottom) / 2;
    EXPECT_TRUE(Drawn(knob, geo::kKnobLeft, midY));
    EXPECT_TRUE(Drawn(knob, geo::kKnobRight, midY));
    EXPECT_TRUE(Drawn(knob, midX, geo::kKnobTop));
    EXPECT_TRUE(Drawn(knob, midX, geo::kKnobBottom));
  }
}

// ---------------------------------------------------------------- magneto selector: positions

struct PositionCase {
  double v399, v400, v401;
  double position;
};

class SelectorPosition : public ::testing::TestWithParam<PositionCase> {};

// Start(1) reads the three variables, and the lever's value is compared exactly, as a double.
TEST_P(SelectorPosition, FollowsTheThreeVariablesExactly) {
  const PositionCase& c = GetParam();
  TempDir dir;
  Panel p("ignition_selector", "mag");
  p.SetMagnetos(c.v399, c.v400, c.v401);
  p.gauge->Start(1);
  EXPECT_EQ(p.Value(), c.position);
}

// 401 other than zero gives 4, and NaN counts as other than zero. Otherwise 0 = both zero, 1 =
// only 400 equal to 1, 2 = only 399 equal to 1. Any other pair gives 3, including 0.5 and 0.999.
INSTANTIATE_TEST_SUITE_P(All, SelectorPosition,
                         ::testing::Values(PositionCase{0.0, 0.0, 0.0, 0.0},    // 0
                                           PositionCase{0.0, 1.0, 0.0, 1.0},    // M1: 400 alone
                                           PositionCase{1.0, 0.0, 0.0, 2.0},    // M2: 399 alone
                                           PositionCase{1.0, 1.0, 0.0, 3.0},    // 2: both
                                           PositionCase{0.5, 0.0, 0.0, 3.0},    // no rounding
                                           PositionCase{0.0, 0.999, 0.0, 3.0},  // no tolerance
                                           PositionCase{2.0, 0.0, 0.0, 3.0},    //
                                           PositionCase{-0.0, 0.0, -0.0, 0.0},  // -0.0 equals 0.0
                                           PositionCase{0.0, 0.0, 1.0, 4.0},    // 401 overrides
                                           PositionCase{1.0, 1.0, -1.0, 4.0},   //
                                           PositionCase{0.0, 1.0, 0.25, 4.0},   //
                                           PositionCase{0.0, 0.0, 1e-300,
                                                        4.0},  // returned unclamped
                                           PositionCase{0.0, 0.0, std::nan(""), 4.0}));

// ---------------------------------------------------------------- magneto selector: clicks

struct StepCase {
  const char* name;
  // When this is false, the clicks run on the position the module holds before its first update.
  bool update;  // one update before the clicks
  double v399, v400, v401;
  const char* clicks;  // 'R' right-hand area, 'L' left-hand area
  std::vector<std::uint32_t> keys;
};

class SelectorStep : public ::testing::TestWithParam<StepCase> {};

// Install and Initialize are called separately instead of Start, so a case can click without any
// update having run.
TEST_P(SelectorStep, SendsTheKeyEventsOfTheStepsItCanTake) {
  const StepCase& c = GetParam();
  TempDir dir;
  Panel p("ignition_selector", "mag");
  p.SetMagnetos(c.v399, c.v400, c.v401);
  p.gauge->Install();
  p.gauge->Initialize();
  if (c.update) p.gauge->Update();
  for (const char* k = c.clicks; *k != '\0'; ++k) {
    // Every click must land in a click area. A missed area would abort the case rather than read
    // as a step refused.
    ASSERT_TRUE(p.gauge->Click(*k == 'R' ? kRightX : kLeftX, kSelectorY));
  }
  EXPECT_THAT(p.Keys(), ElementsAreArray(c.keys));
}

// FirstClickDown sends nothing even though the variables say both magnetos are on: the module
// still holds 0. DownThenUp starts at M2 (2): left goes to 1, and right returns to 2.
INSTANTIATE_TEST_SUITE_P(
    All, SelectorStep,
    ::testing::Values(
        // Before the first update the module's position is 0.
        StepCase{"FirstClickUp", false, 1, 1, 0, "R", {kTowardTwo}},
        StepCase{"FirstClickDown", false, 1, 1, 0, "L", {}},
        StepCase{"DownAtZero", true, 0, 0, 0, "L", {}}, StepCase{"UpAtTwo", true, 1, 1, 0, "R", {}},
        StepCase{"DownFromOverride", true, 0, 0, 1, "L", {kTowardZero}},
        // Up from 4 only clamps to 3: three steps down remain, the fourth is absorbed.
        StepCase{"UpFromOverrideClampsToTwo",
                 true,
                 0,
                 0,
                 1,
                 "RLLLL",
                 {kTowardZero, kTowardZero, kTowardZero}},
        // Between updates the clicks step the module's own copy of the position.
        StepCase{"StepsLastUntilTheNextUpdate", true, 0, 1, 0, "RRR", {kTowardTwo, kTowardTwo}},
        StepCase{"DownThenUp", true, 1, 0, 0, "LR", {kTowardZero, kTowardTwo}}),
    [](const auto& param) { return std::string(param.param.name); });

// Matches the area records: left x 6..151 and right x 152..297 (6 + 146 and 152 + 146, exclusive
// ends), and rows 4..295 (4 + 292 exclusive).
TEST(SelectorAreas, TouchAtColumn152AndTakeOnlyLeftClicks) {
  TempDir dir;
  Panel p("ignition_selector", "mag");
  p.SetMagnetos(0, 1, 0);  // M1: both directions can step
  p.gauge->Start(1);
  struct Probe {
    int x, y;
    std::vector<std::uint32_t> keys;
  };
  const Probe probes[] = {
      {151, 4, {kTowardZero}},
      {152, 4, {kTowardTwo}},
      {6, 295, {kTowardZero}},
      {297, 295, {kTowardTwo}},
      {5, 100, {}},
      {298, 100, {}},
      {200, 3, {}},
      {200, 296, {}},
  };
  for (const Probe& probe : probes) {
    p.host.ClearKeyEvents();
    // Update resets the module's copy of the position to M1 from the variables. Each probe
    // therefore starts from position 1, whatever the previous probe did.
    p.gauge->Update();
    p.gauge->Click(probe.x, probe.y);
    EXPECT_THAT(p.Keys(), ElementsAreArray(probe.keys)) << probe.x << "," << probe.y;
  }
  p.host.ClearKeyEvents();
  // A held button gets no response here. The selector areas' event mask differs from the crank's
  // and the mixture's, which do take held buttons.
  EXPECT_FALSE(p.gauge->Click(kRightX, kSelectorY, gauge::kMouseLeftHeld));
  EXPECT_THAT(p.Keys(), IsEmpty());
}

// ---------------------------------------------------------------- magneto selector: sound

TEST(SelectorSound, LoadsOnInstallPlaysBeforeTheKeyEventAndReleasesOnKill) {
  SoundFolder dir;
  Panel p("ignition_selector", "mag");
  std::vector<std::string> heardAtKeyEvent;
  // Records the newest sound operation at the moment each key event arrives. Seeing "play" proves
  // the sound was played before the event was sent.
  p.host.SetKeyEventHandler([&](Host& host, const panelhost::KeyEvent&) {
    heardAtKeyEvent.push_back(host.soundCalls().back().operation);
  });
  p.gauge->Start(1);
  // Start loads the wave and then prepares it, both succeeding; prepare uses the handle that load
  // returned.
  ASSERT_THAT(p.Sounds(), ElementsAre("load 1", "prepare 1"));
  const panelhost::SoundCall load = p.host.soundCalls()[0];
  EXPECT_EQ(load.path, kSoundPath);
  EXPECT_NE(load.handle, 0u);
  EXPECT_EQ(p.host.soundCalls()[1].handle, load.handle);

  p.host.ClearSounds();
  // From 0, three right clicks reach 2 and each plays once. The fourth takes no step and makes no
  // sound call.
  p.gauge->Click(kRightX, kSelectorY);  // 0 -> M1
  p.gauge->Click(kRightX, kSelectorY);
  p.gauge->Click(kRightX, kSelectorY);
  p.gauge->Click(kRightX, kSelectorY);  // beyond 2: silent
  EXPECT_THAT(p.Sounds(), ElementsAre("play 1", "play 1", "play 1"));
  EXPECT_THAT(heardAtKeyEvent, ElementsAre("play", "play", "play"));
  EXPECT_EQ(p.host.soundCalls()[0].handle, load.handle);

  p.host.ClearSounds();
  // Services 6 and 13 make no sound calls. Kill then releases the handle from the first load.
  p.gauge->Callback(6);
  p.gauge->Callback(13);
  EXPECT_THAT(p.Sounds(), IsEmpty());
  p.gauge->Kill();
  EXPECT_THAT(p.Sounds(), ElementsAre("release 1"));
  EXPECT_EQ(p.host.soundCalls()[0].handle, load.handle);
}

TEST(SelectorSound, LeftClickPlaysBeforeItsKeyEventAnAbsorbedOneNothing) {
  SoundFolder dir;
  Panel p("ignition_selector", "mag");
  p.SetMagnetos(0, 1, 0);  // M1: one step down is possible
  std::vector<std::string> heardAtKeyEvent;
  p.host.SetKeyEventHandler([&](Host& host, const panelhost::KeyEvent&) {
    // Checks for an empty call list, because ClearSounds runs before the click and a key event may
    // arrive with no call yet.
    heardAtKeyEvent.push_back(host.soundCalls().empty() ? "" : host.soundCalls().back().operation);
  });
  p.gauge->Start(1);
  p.host.ClearSounds();
  p.gauge->Click(kLeftX, kSelectorY);  // M1 -> 0
  EXPECT_THAT(p.Sounds(), ElementsAre("play 1"));
  EXPECT_THAT(heardAtKeyEvent, ElementsAre("play"));
  EXPECT_THAT(p.Keys(), ElementsAre(kTowardZero));
  p.host.ClearSounds();
  // An absorbed click makes no sound call and sends no key event. The only key event is still the
  // one from the first click.
  p.gauge->Click(kLeftX, kSelectorY);  // already 0: absorbed
  EXPECT_THAT(p.Sounds(), IsEmpty());
  EXPECT_THAT(p.Keys(), ElementsAre(kTowardZero));
}

TEST(SelectorSound, ServiceTwelveLeavesTheSoundReady) {
  SoundFolder dir;
  Panel p("ignition_selector", "mag");
  p.gauge->Start(1);
  // Service 12 is called directly, and the gauge is then used again without being reinstalled.
  p.gauge->Callback(12);
  p.host.ClearSounds();
  // Still ready: the click tries to play (the released sound fails, so it reloads).
  p.gauge->Click(kRightX, kSelectorY);
  ASSERT_FALSE(p.Sounds().empty());
  EXPECT_EQ(p.host.soundCalls()[0].operation, "play");
  EXPECT_THAT(p.Keys(), ElementsAre(kTowardTwo));
}

TEST(SelectorLookups, ThreeVariablesInOrderAndNeverInitialized) {
  SoundFolder dir;
  Panel p("ignition_selector", "mag");
  // With tracing on, the host records every service call and its arguments. args[1] is the
  // variable id passed to a lookup.
  p.host.SetTracing(true);
  p.gauge->Start(2);
  p.gauge->Click(kRightX, kSelectorY);
  p.gauge->Kill();
  std::vector<std::uint32_t> lookups;
  for (const auto& call : p.host.trace()) {
    EXPECT_NE(call.service, "InitializeVariable");
    if (call.service == "LookupVariable") lookups.push_back(call.args[1]);
  }
  // The three lookups come as a set, in order 399, 400, 401, twice over the gauge's life.
  // InitializeVariable is never called.
  EXPECT_THAT(lookups, ElementsAre(399, 400, 401, 399, 400, 401));
}

// Every key event of the three modules carries the parameter 0.
TEST(EngineControlKeys, EveryParameterIsZero) {
  TempDir dir;
  struct Case {
    const char* module;
    const char* gauge;
    std::vector<std::pair<int, int>> clicks;
    int repeat;
  };
  // Forty crank clicks pass the 32 needed to engage, so the crank case records engage and crank
  // events too.
  const Case cases[] = {
      {"ignition_selector", "mag", {{kRightX, kSelectorY}, {kLeftX, kSelectorY}}, 1},
      {"starter_crank", "handle", {{177, 300}}, 40},  // engaged from the 33rd click
      {"fuel_ratio_lever", "mixture", {{54, 10}, {54, 80}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    Panel p(c.module, c.gauge);
    p.gauge->Start(1);
    for (int i = 0; i < c.repeat; ++i) {
      for (const auto& [x, y] : c.clicks) p.gauge->Click(x, y);
      // A frame after each round of clicks lets the gauges update between clicks, as they would in
      // a running panel.
      p.gauge->Frame();
    }
    ASSERT_FALSE(p.host.keyEvents().empty());
    for (const panelhost::KeyEvent& k : p.host.keyEvents()) {
      EXPECT_EQ(k.parameter, 0u) << "event " << k.id;
    }
  }
}

// A failure bound on the background hides the whole control.
TEST(EngineControlFailure, KeyTwentyHidesTheWholeGauge) {
  for (const auto& [module, name] :
       {std::pair{"ignition_selector", "mag"}, std::pair{"starter_crank", "handle"},
        std::pair{"fuel_ratio_lever", "mixture"}}) {
    SCOPED_TRACE(module);
    TempDir dir;
    Panel p(module, name);
    p.host.SetVariable(393, 0.5);
    p.gauge->Start(1);
    p.host.SetFailure(20, true);
    // With key 20 failed, every pixel equals the background colour passed in: nothing of the
    // control is drawn.
    const panelhost::Image image = panelhost::RenderGauge(*p.gauge, 0xFF203040);
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0xFF203040u),
              static_cast<std::ptrdiff_t>(image.pixels.size()));
    // After clearing the failure, at least one pixel differs. This proves the blank image came
    // from the failure and not from an empty drawing.
    p.host.SetFailure(20, false);
    const panelhost::Image shown = panelhost::RenderGauge(*p.gauge, 0xFF203040);
    EXPECT_LT(std::count(shown.pixels.begin(), shown.pixels.end(), 0xFF203040u),
              static_cast<std::ptrdiff_t>(shown.pixels.size()));
  }
}

TEST(SelectorSound, WithoutTheWaveClicksAreSilentButStillStep) {
  TempDir dir;  // no SOUND folder here
  Panel p("ignition_selector", "mag");
  p.SetMagnetos(0, 1, 0);  // M1: both directions can step
  p.gauge->Start(1);
  // The load returns 0 and is not followed by prepare. The clicks then make no sound calls at all.
  EXPECT_THAT(p.Sounds(), ElementsAre("load 0"));  // no prepare after a failed load
  p.gauge->Click(kRightX, kSelectorY);
  // Update sets the position back to M1 from the variables before the left click.
  p.gauge->Update();
  p.gauge->Click(kLeftX, kSelectorY);
  EXPECT_THAT(p.Sounds(), ElementsAre("load 0"));
  EXPECT_THAT(p.Keys(), ElementsAre(kTowardTwo, kTowardZero));
  // Service 12 releases even a sound that never loaded.
  p.gauge->Kill();
  EXPECT_THAT(p.Sounds(), ElementsAre("load 0", "release 0"));
  // Kill still releases, passing handle 0 from the failed load.
  EXPECT_EQ(p.host.soundCalls()[1].handle, 0u);
}

TEST(SelectorSound, AFailedPlayReloadsOnceAndPlaysAgain) {
  SoundFolder dir;
  Panel p("ignition_selector", "mag");
  p.gauge->Start(1);
  p.host.ClearSounds();
  // Plays fail only from here on, so the load and prepare in Start succeeded earlier.
  FailingPlays failing;
  p.gauge->Click(kRightX, kSelectorY);
  // Each click tries to play, which fails; it reloads from the same path, which succeeds; then it
  // tries once more, which fails. It makes no further attempts, and the key event is still sent.
  EXPECT_THAT(p.Sounds(), ElementsAre("play 0", "load 1", "play 0"));
  EXPECT_EQ(p.host.soundCalls()[1].path, kSoundPath);
  // The reload succeeded, so the next click tries again the same way.
  p.host.ClearSounds();
  p.gauge->Click(kRightX, kSelectorY);
  EXPECT_THAT(p.Sounds(), ElementsAre("play 0", "load 1", "play 0"));
  EXPECT_THAT(p.Keys(), ElementsAre(kTowardTwo, kTowardTwo));
}

TEST(SelectorSound, AFailedReloadSilencesLaterClicks) {
  SoundFolder dir;
  Panel p("ignition_selector", "mag");
  p.gauge->Start(1);
  // The wave is removed after a successful load, so the reload that follows a failed play cannot
  // find it.
  fs::remove(dir.path() / "SOUND" / "QLMT_Zx401_sw1.wav");
  p.host.ClearSounds();
  FailingPlays failing;
  p.gauge->Click(kRightX, kSelectorY);
  EXPECT_THAT(p.Sounds(), ElementsAre("play 0", "load 0"));
  p.gauge->Click(kRightX, kSelectorY);
  // The call list was not cleared, so the second click added no sound call. After a failed reload,
  // later clicks stay silent.
  EXPECT_THAT(p.Sounds(), ElementsAre("play 0", "load 0"));
  EXPECT_THAT(p.Keys(), ElementsAre(kTowardTwo, kTowardTwo));
}

TEST(SelectorSound, EveryServiceThreeLoadsAfreshWithoutARelease) {
  SoundFolder dir;
  Panel p("ignition_selector", "mag");
  p.gauge->Start(0);
  // Service 3 loads and prepares again, with no release in between. The new handle differs from
  // the first, and later plays use it.
  p.gauge->Callback(3);
  ASSERT_THAT(p.Sounds(), ElementsAre("load 1", "prepare 1", "load 1", "prepare 1"));
  const std::uint32_t second = p.host.soundCalls()[2].handle;
  EXPECT_NE(second, p.host.soundCalls()[0].handle);
  p.host.ClearSounds();
  p.gauge->Click(kRightX, kSelectorY);
  EXPECT_THAT(p.Sounds(), ElementsAre("play 1"));
  EXPECT_EQ(p.host.soundCalls()[0].handle, second);
}

TEST(SelectorSound, WithoutTheLibraryTheModuleDoesNotLoad) {
  TempDir dir;
  fs::copy_file(ModulePath("ignition_selector"), dir.path() / "ignition_selector.so");
  // Copied alone into a folder, without libGaugeSound.so beside it, the module fails to load with
  // panelhost::Error.
  EXPECT_THROW(Module::Load((dir.path() / "ignition_selector.so").string()), panelhost::Error);
  // Beside its library it loads.
  fs::copy_file(fs::path(PANEL_DIST_DIR) / "libGaugeSound.so", dir.path() / "libGaugeSound.so");
  EXPECT_NO_THROW(Module::Load((dir.path() / "ignition_selector.so").string()));
}

// The Windows build imports GaugeSound.dll by ordinal only, and the DLL has no names.
TEST(SelectorSound, WindowsImportIsByOrdinalOnly) {
  const std::string dist = testsupport::WindowsDist();
  ASSERT_TRUE(fs::exists(dist + "/ignition_selector.dll")) << "no Windows build in " << dist;
  const auto imports =
      testsupport::Run("i686-w64-mingw32-objdump -p " + dist + "/ignition_selector.dll");
  ASSERT_EQ(imports.exitCode, 0) << imports.output;
  // The section runs from the GaugeSound.dll entry to the next DLL entry, or to the end of the
  // output if none follows.
  const auto at = imports.output.find("DLL Name: GaugeSound.dll");
  ASSERT_NE(at, std::string::npos);
  const auto end = imports.output.find("DLL Name:", at + 1);
  const std::string section = imports.output.substr(at, end - at);
  // In a PE import thunk, bit 31 set (0x80000000) marks an import by ordinal. These are ordinals
  // 1, 7, 11 and 14.
  for (const char* ordinal : {"80000001", "80000007", "8000000b", "8000000e"}) {
    EXPECT_NE(section.find(ordinal), std::string::npos) << ordinal << "\n" << section;
  }
  // Imported by name, an entry would show a hint and the name instead of "<none>".
  std::size_t unnamed = 0;
  for (auto p = section.find("<none>"); p != std::string::npos; p = section.find("<none>", p + 1)) {
    ++unnamed;
  }
  // Exactly four unnamed entries: one for each ordinal above, and none imported by name.
  EXPECT_EQ(unnamed, 4u) << section;

  const auto exports = testsupport::Run("i686-w64-mingw32-objdump -p " + dist + "/GaugeSound.dll");
  ASSERT_EQ(exports.exitCode, 0);
  // An export name table with a count of zero means GaugeSound.dll exports ordinals only.
  EXPECT_NE(exports.output.find("[Name Pointer/Ordinal] Table\t00000000"), std::string::npos)
      << "GaugeSound.dll exports names";
}

// ---------------------------------------------------------------- starter crank

struct CrankPanel : Panel {
  // Start(0) begins the crank with no clicks counted and the arm at 0.
  CrankPanel() : Panel("starter_crank", "handle") { gauge->Start(0); }
  // One click; returns the key events it sent.
  std::vector<std::uint32_t> Click() {
    host.ClearKeyEvents();
    // (177, 300) lies inside the crank's click area, which covers x 51..350 and y 50..580.
    EXPECT_TRUE(gauge->Click(177, 300));
    return Keys();
  }
  double Arm() {
    // Update runs first, so the arm value reflects every click so far.
    gauge->Update();
    return Value();
  }
};

TEST(StarterCrank, FullCycleWithServiceSixBetweenClicks) {
  CrankPanel p;
  const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t> both = {kStarterEngage, kStarterCrank};
  // Service 6 runs after every click, so engagement starts right after four turns and ends after
  // three engaged turns: 33..56 is 24 clicks.
  for (int click = 1; click <= 88; ++click) {
    // Clicks 1..32: four turns, idle. 33..56: engaged. 57..88: four more turns, idle.
    const bool engaged = click >= 33 && click <= 56;
    EXPECT_EQ(p.Click(), engaged ? both : none) << "click " << click;
    // The arm reads the click count modulo 8 times 1000. Click 11 gives 3000, and click 8 gives 0,
    // not 8000.
    EXPECT_EQ(p.Arm(), (click % 8) * 1000.0) << "click " << click;  // never 8000
    p.gauge->Callback(6);
  }
  EXPECT_EQ(p.Click(), both);  // click 89: engaged again after the second four turns
}

TEST(StarterCrank, OnlyServiceSixAtFourTurnsEngages) {
  CrankPanel p;
  // Forty clicks with no service 6 go past four turns. The service 6 in the list that follows then
  // finds the count beyond four turns and does not engage.
  for (int click = 1; click <= 40; ++click) EXPECT_TRUE(p.Click().empty());  // five turns
  for (std::uint32_t service : {0u, 3u, 6u, 12u, 7u}) p.gauge->Callback(service);
  EXPECT_TRUE(p.Click().empty());
}

TEST(StarterCrank, OtherServicesDoNotEngage) {
  CrankPanel p;
  for (int click = 1; click <= 32; ++click) p.Click();
  // At exactly four turns, only service 6 engages. After it, the next click sends both events.
  for (std::uint32_t service : {0u, 3u, 5u, 7u, 12u}) p.gauge->Callback(service);
  EXPECT_TRUE(p.Click().empty());
  p.gauge->Callback(6);
  EXPECT_EQ(p.Click().size(), 2u);
}

TEST(StarterCrank, DisengagingKeepsTheArmWhereItIs) {
  CrankPanel p;
  for (int click = 1; click <= 32; ++click) p.Click();
  p.gauge->Callback(6);
  // Engaged from click 33 and never disengaged before click 59; 59 modulo 8 is 3, so the arm reads
  // 3000.
  for (int click = 33; click <= 59; ++click) p.Click();  // seven turns and three clicks
  EXPECT_EQ(p.Arm(), 3000.0);
  // Service 6 disengages, since the next click sends nothing, and it leaves the arm at 3000.
  p.gauge->Callback(6);
  EXPECT_EQ(p.Arm(), 3000.0);
  EXPECT_TRUE(p.Click().empty());
}

TEST(StarterCrank, WithoutServiceSixAtSevenTurnsItStaysEngaged) {
  CrankPanel p;
  for (int click = 1; click <= 32; ++click) p.Click();
  p.gauge->Callback(6);
  for (int click = 33; click <= 72; ++click)
    EXPECT_EQ(p.Click().size(), 2u) << click;  // nine turns
  // Forty engaged clicks go past seven turns. Service 6 at that point no longer disengages, so
  // clicks keep sending both events.
  p.gauge->Callback(6);                        // the count went past 7
  EXPECT_EQ(p.Click().size(), 2u);
}

TEST(StarterCrank, ClickAreaReachesPastTheFaceAndTakesHeldButtons) {
  CrankPanel p;
  struct Probe {
    int x, y;
    bool hit;
  };
  // The area covers x 51..350 and y 50..580 (51 + 300 and 50 + 531, exclusive ends). That reaches
  // below the 355-pixel face.
  const Probe probes[] = {{51, 50, true},    {350, 580, true}, {50, 50, false},
                          {351, 200, false}, {100, 49, false}, {100, 581, false}};
  for (const Probe& probe : probes) {
    EXPECT_EQ(p.gauge->Click(probe.x, probe.y), probe.hit) << probe.x << "," << probe.y;
  }
  EXPECT_TRUE(p.gauge->Click(177, 300, gauge::kMouseLeftHeld));
}

// ---------------------------------------------------------------- mixture lever

TEST(MixtureLever, UpperRicherLowerLeanerOneEventPerClick) {
  // The upper area covers rows 0..49 and the lower area rows 46..98, both across columns 0..107.
  // Column 108 and row 99 miss both.
  Panel p("fuel_ratio_lever", "mixture");
  p.gauge->Start(1);
  struct Probe {
    int x, y;
    std::uint32_t event;
    std::vector<std::uint32_t> keys;
  };
  // At row 47 the point lies in both areas, and only the upper (richer) handler runs. The module
  // itself sends no leaner event for that click.
  const Probe probes[] = {
      {0, 0, gauge::kMouseLeftClick, {kRicher}},   {107, 45, gauge::kMouseLeftHeld, {kRicher}},
      {54, 47, gauge::kMouseLeftClick, {kRicher}},  // both boxes: one handler runs
      {54, 50, gauge::kMouseLeftClick, {kLeaner}}, {0, 98, gauge::kMouseLeftHeld, {kLeaner}},
      {108, 20, gauge::kMouseLeftClick, {}},       {54, 99, gauge::kMouseLeftClick, {}},
  };
  for (const Probe& probe : probes) {
    p.host.ClearKeyEvents();
    p.gauge->Click(probe.x, probe.y, probe.event);
    EXPECT_THAT(p.Keys(), ElementsAreArray(probe.keys)) << probe.x << "," << probe.y;
  }
}

TEST(MixtureLever, AreasOverlapInRows46To49) {
  auto module = Module::Load(ModulePath("fuel_ratio_lever"));
  auto* header = reinterpret_cast<gauge::GaugeHeader700*>(module->FindGauge("mixture"));
  const gauge::MouseArea& upper = header->mouseAreas[1];
  const gauge::MouseArea& lower = header->mouseAreas[2];
  for (int y = 0; y < 105; ++y) {
    // Rows are tested with exclusive ends: upper 0 + 50 and lower 46 + 53. Only rows 46 to 49 fall
    // in both.
    const bool inUpper = y >= upper.y && y < upper.y + upper.height;
    const bool inLower = y >= lower.y && y < lower.y + lower.height;
    EXPECT_EQ(inUpper && inLower, y >= 46 && y <= 49) << y;
  }
}

TEST(MixtureLever, CallbackAndKnobLeaveEverythingToTheHost) {
  Panel p("fuel_ratio_lever", "mixture");
  p.host.SetVariable(393, 0.75);
  p.gauge->Start(1);
  // Every service 0..19 is called, and none sends a key event or writes 393. The knob simply shows
  // 393 as the host set it.
  for (std::uint32_t service = 0; service < 20; ++service) p.gauge->Callback(service);
  EXPECT_THAT(p.Keys(), IsEmpty());
  EXPECT_EQ(p.Value(), 0.75);
  EXPECT_EQ(p.host.Variable(393), 0.75);
}

// ---------------------------------------------------------------- engine model

// The engine model as the README's engine table documents it.
constexpr double kIdleRpm = 450;           // closed throttle
constexpr double kFullThrottleRpm = 1300;  // full throttle
// For example, idle at 450 rpm gives 450 / 1300 x 16384, about 5671.
constexpr double kTachometerRpm = 1300;    // variable 136 = rpm / 1300 x 16384
constexpr double kOneMagneto = 0.95;       // 5 % less on one magneto
constexpr double kCrankingRpm = 90;        // one crank impulse
constexpr double kSpinTime = 0.8;          // seconds
// The third crank impulse of one cranking run fires the engine, given spark and a rich enough
// mixture.
constexpr int kImpulsesToFire = 3;

TEST(EngineModel, MagnetoSwitchStepsThroughTheGaugesPositions) {
  TempDir dir;
  Panel p("ignition_selector", "mag");
  // With the engine model installed, each selector key event changes 399 and 400, as the table's
  // columns show. The frame then lets the gauge read those values back as its position.
  EngineModel engine(p.host);
  engine.Install();
  p.gauge->Start(1);
  struct Step {
    int x;
    double position, v399, v400;
  };
  // Right clicks go 0 -> M1 (400) -> M2 (399) -> both. A fourth right click stays at both; left
  // clicks retrace the steps and stop at 0.
  const Step steps[] = {{kRightX, 1, 0, 1}, {kRightX, 2, 1, 0}, {kRightX, 3, 1, 1},
                        {kRightX, 3, 1, 1}, {kLeftX, 2, 1, 0},  {kLeftX, 1, 0, 1},
                        {kLeftX, 0, 0, 0},  {kLeftX, 0, 0, 0}};
  for (const Step& step : steps) {
    p.gauge->Click(step.x, kSelectorY);
    p.gauge->Frame();
    EXPECT_EQ(p.Value(), step.position);
    EXPECT_EQ(p.host.Variable(399), step.v399);
    EXPECT_EQ(p.host.Variable(400), step.v400);
  }
}

TEST(EngineModel, MixtureStepsByATenthWithinZeroAndOne) {
  Host host;
  EngineModel engine(host);
  engine.Install();
  // Three richer events from the start give exactly 0.3. The comparisons are exact, so the stored
  // value must equal the double 0.3, not a sum of three 0.1 steps.
  for (int i = 0; i < 3; ++i) engine.OnKeyEvent({kRicher, 0});
  EXPECT_EQ(host.Variable(393), 0.3);
  // Twelve more richer events clamp at 1.0. From there, four leaner events give 0.6, and twelve
  // more clamp at 0.0.
  for (int i = 0; i < 12; ++i) engine.OnKeyEvent({kRicher, 0});
  EXPECT_EQ(host.Variable(393), 1.0);
  for (int i = 0; i < 4; ++i) engine.OnKeyEvent({kLeaner, 0});
  EXPECT_EQ(host.Variable(393), 0.6);
  for (int i = 0; i < 12; ++i) engine.OnKeyEvent({kLeaner, 0});
  EXPECT_EQ(host.Variable(393), 0.0);
}

// Three gauges on one host with the engine model, used as a pilot would.
struct Cockpit {
  // Declared first, so the folder exists before the modules load and outlives the other members.
  TempDir dir;
  Host host;
  std::unique_ptr<Module> magModule = Module::Load(ModulePath("ignition_selector"));
  std::unique_ptr<Module> crankModule = Module::Load(ModulePath("starter_crank"));
  std::unique_ptr<Module> mixtureModule = Module::Load(ModulePath("fuel_ratio_lever"));
  std::unique_ptr<Gauge> mag, crank, mixture;
  // Declared after the gauge pointers, so it is built while they are still null. The gauges are
  // created and started in the constructor body, after Install.
  EngineModel engine{host};

  Cockpit() {
    // All three modules attach to one host, so one set of variables and key events is shared by
    // every gauge and the engine model.
    for (Module* m : {magModule.get(), crankModule.get(), mixtureModule.get()}) host.Attach(*m);
    mag = std::make_unique<Gauge>(host, *magModule, magModule->FindGauge("mag"));
    crank = std::make_unique<Gauge>(host, *crankModule, crankModule->FindGauge("handle"));
    mixture = std::make_unique<Gauge>(host, *mixtureModule, mixtureModule->FindGauge("mixture"));
    engine.Install();
    for (Gauge* g : {mag.get(), crank.get(), mixture.get()}) g->Start(1);
  }
  // The gauges are destroyed first, before the engine, modules and host they were built with.
  ~Cockpit() {
    mag.reset();
    crank.reset();
    mixture.reset();
  }
  void Frame() {
    for (Gauge* g : {mag.get(), crank.get(), mixture.get()}) g->Frame();
    // Each frame updates every gauge and then advances the engine model by 0.05 s.
    engine.Step(0.05);
  }
  void ClickMagneto(int times, int x) {
    for (int i = 0; i < times; ++i) {
      mag->Click(x, kSelectorY);
      Frame();
    }
  }
  void ClickMixture(int times, int y) {
    for (int i = 0; i < times; ++i) {
      mixture->Click(54, y);
      Frame();
    }
  }
  void Crank(int clicks) {
    for (int i = 0; i < clicks; ++i) {
      crank->Click(177, 300);
      Frame();
    }
  }
};

TEST(EngineModel, CrankingWithMagnetosOnAndRichMixtureStartsTheEngine) {
  Cockpit c;
  c.ClickMagneto(3, kRightX);  // 0 -> M1 -> M2 -> 2
  EXPECT_EQ(c.mag->State(c.mag->Child(0)).value, 3.0);
  c.ClickMixture(10, 10);  // full rich
  EXPECT_EQ(c.host.Variable(393), 1.0);
  // These 32 clicks only reach four turns and engage the starter. The crank impulses come from the
  // clicks after them.
  c.Crank(32);  // four turns: engaged, not yet cranking the engine
  EXPECT_FALSE(c.engine.running());
  c.Crank(kImpulsesToFire);
  EXPECT_TRUE(c.engine.running());
  EXPECT_EQ(c.host.Variable(392), 1.0);
  // Ten seconds with the throttle variable never set settles at idle, within 1 rpm.
  c.engine.Step(10.0);
  EXPECT_NEAR(c.host.Variable(390), kIdleRpm, 1.0);
  EXPECT_NEAR(c.host.Variable(136), 16384.0 * kIdleRpm / kTachometerRpm, 10.0);
  // Magnetos to 0 stop it.
  c.ClickMagneto(3, kLeftX);
  EXPECT_FALSE(c.engine.running());
  // After the magnetos go to 0, thirty seconds let the speed fall all the way to 0.
  c.engine.Step(30.0);
  EXPECT_EQ(c.host.Variable(390), 0.0);
}

TEST(EngineModel, NoStartWithoutSparkOrWithALeanMixture) {
  {
    Cockpit c;  // magnetos at 0
    c.ClickMixture(10, 10);
    // Fifty-six clicks give 24 engaged clicks. Their impulses turn the engine over, so 390 rises
    // above 0, but it never fires.
    c.Crank(56);
    EXPECT_FALSE(c.engine.running());
    EXPECT_GT(c.host.Variable(390), 0.0);  // it turned over
  }
  {
    Cockpit c;
    c.ClickMagneto(1, kRightX);  // M1
    // Four richer clicks from 0 set the mixture to 0.4.
    c.ClickMixture(4, 10);       // 0.4: too lean to fire
    c.Crank(56);
    EXPECT_FALSE(c.engine.running());
  }
}

// Impulses count within one cranking run: a run that ends without the engine
// firing leaves nothing toward the next.
TEST(EngineModel, ReleasingTheStarterWithoutFiringStartsTheCountAgain) {
  Host host;
  EngineModel engine(host);
  engine.Install();
  host.SetVariable(393, 1.0);  // full rich
  // One impulse is an engage event, then a crank event, then 0.25 s of running.
  const auto impulse = [&] {
    engine.OnKeyEvent({kStarterEngage, 0});
    engine.OnKeyEvent({kStarterCrank, 0});
    engine.Step(0.25);  // a crank click every quarter second
  };
  // Two impulses with the magnetos off, then a pause of 1.5 s: the starter is released.
  impulse();
  impulse();
  EXPECT_EQ(engine.impulses(), 2);
  engine.Step(0.5);
  // A total of 1.5 s with no impulse releases the starter, and the impulse count goes back to 0.
  engine.Step(1.0);
  EXPECT_EQ(engine.impulses(), 0);
  // Through the engine model, one step toward two from 0 gives M1, so the next run has spark.
  engine.OnKeyEvent({kTowardTwo, 0});  // M1
  impulse();
  EXPECT_FALSE(engine.running());  // the first impulse of a new run
  impulse();
  EXPECT_FALSE(engine.running());
  impulse();
  EXPECT_TRUE(engine.running());  // the third
}

// The documented behaviour, case by case: the magnetos, mixture and throttle
// are set, the starter cranked, the engine left to settle when it fired, then
// the events after it and the throttle change are applied and the engine run
// for `seconds`. Every expected speed comes from the README's engine table.
TEST(EngineModel, FollowsTheDocumentedTable) {
  // Below 0.5 the speed scales with mixture / 0.5. At 0.3 that is 1300 x 0.6 = 780, at 0.2 it is
  // 520, and at 0.1 the engine stops.
  constexpr double kFullLean = 0.5;  // leaner than this, the speed drops in proportion
  struct Case {
    const char* what;
    int magneto;  // switch position: 0, 1 (M1), 2 (M2), 3 (both)
    double mixture, throttle;
    int impulses;  // crank impulses, each after 65932 unless `engage` is false
    bool engage;
    std::vector<std::uint32_t> after;
    double throttleAfter;  // negative: unchanged
    double seconds;
    bool running;
    double rpm;
  };
  // 1300 - 450 = 850. Half throttle gives 450 + 425 = 875. One time constant after full throttle
  // gives 450 + 850 x (1 - e^-1), about 987.3, after kSpinTime.
  const double idleToFull = kFullThrottleRpm - kIdleRpm;
  const Case cases[] = {
      {"closed throttle idles", 3, 1.0, 0.0, 3, true, {}, -1, 60, true, kIdleRpm},
      {"full throttle", 3, 1.0, 1.0, 3, true, {}, -1, 60, true, kFullThrottleRpm},
      {"half throttle", 3, 1.0, 0.5, 3, true, {}, -1, 60, true, kIdleRpm + idleToFull / 2},
      {"M1 alone: 5 % less",
       1,
       1.0,
       1.0,
       3,
       true,
       {},
       -1,
       60,
       true,
       kFullThrottleRpm * kOneMagneto},
      {"M2 alone: 5 % less", 2, 1.0, 0.0, 3, true, {}, -1, 60, true, kIdleRpm * kOneMagneto},
      {"mixture 0.5 is as good as full rich",
       3,
       0.5,
       1.0,
       3,
       true,
       {},
       -1,
       60,
       true,
       kFullThrottleRpm},
      {"leaned to 0.3", 3, 1.0, 1.0, 3, true, std::vector<std::uint32_t>(7, kLeaner), -1, 60, true,
       kFullThrottleRpm * 0.3 / kFullLean},
      {"leaned to 0.2: still runs", 3, 1.0, 1.0, 3, true, std::vector<std::uint32_t>(8, kLeaner),
       -1, 60, true, kFullThrottleRpm * 0.2 / kFullLean},
      {"leaned to 0.1: below the cut-off, stops", 3, 1.0, 1.0, 3, true,
       std::vector<std::uint32_t>(9, kLeaner), -1, 60, false, 0},
      {"magnetos to 0 stop it at once",
       3,
       1.0,
       0.0,
       3,
       true,
       {kTowardZero, kTowardZero, kTowardZero},
       -1,
       0,
       false,
       kIdleRpm},
      {"one time constant from idle to full throttle",
       3,
       1.0,
       0.0,
       3,
       true,
       {},
       1.0,
       kSpinTime,
       true,
       kIdleRpm + idleToFull * (1 - std::exp(-1.0))},
      {"two impulses turn it over", 3, 1.0, 0.0, 2, true, {}, -1, 0, false, kCrankingRpm},
      {"three impulses, magnetos off", 0, 1.0, 0.0, 3, true, {}, -1, 0, false, kCrankingRpm},
      {"three impulses, mixture 0.4", 3, 0.4, 0.0, 3, true, {}, -1, 0, false, kCrankingRpm},
      {"three impulses, one magneto, mixture 0.5",
       1,
       0.5,
       0.0,
       3,
       true,
       {},
       -1,
       60,
       true,
       kIdleRpm * kOneMagneto},
      {"impulses without the starter engaged", 3, 1.0, 0.0, 3, false, {}, -1, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    EngineModel engine(host);
    engine.Install();
    // 399 is on for positions 2 and 3, and 400 for positions 1 and 3, matching the selector's
    // M1/M2 mapping.
    host.SetVariable(399, c.magneto >= 2 ? 1.0 : 0.0);
    host.SetVariable(400, c.magneto == 1 || c.magneto == 3 ? 1.0 : 0.0);
    host.SetVariable(393, c.mixture);
    host.SetVariable(394, c.throttle);
    for (int i = 0; i < c.impulses; ++i) {
      if (c.engage) engine.OnKeyEvent({kStarterEngage, 0});
      engine.OnKeyEvent({kStarterCrank, 0});
    }
    // Only an engine that fired gets 60 s to settle before the case's later events and throttle
    // change. A stopped engine keeps its cranking speed.
    if (host.Variable(392) == 1.0) engine.Step(60);
    for (std::uint32_t id : c.after) engine.OnKeyEvent({id, 0});
    if (c.throttleAfter >= 0) host.SetVariable(394, c.throttleAfter);
    engine.Step(c.seconds);
    EXPECT_EQ(host.Variable(392), c.running ? 1.0 : 0.0);
    // Speed must be within 0.5 rpm. The tachometer variable must match speed / 1300 x 16384 within
    // 4.
    EXPECT_NEAR(host.Variable(390), c.rpm, 0.5);
    EXPECT_NEAR(host.Variable(136), c.rpm / kTachometerRpm * 16384, 4);
  }
}

}  // namespace

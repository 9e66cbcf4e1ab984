// The frame and panelhost, proved on the tests' own module: validation, the
// life cycle, variables, clicks and rendering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/checks/validate.h"
#include "host/core/host.h"
#include "host/draw/render.h"
#include "tests/support.h"

namespace {

using panelhost::Gauge;
using panelhost::Host;
using panelhost::Module;
using testsupport::TestModulePath;

// Loads the tests' own gauge module, attaches it to a Host and drives its gauges through install,
// initialize, frames and kill. Checks then read what the host recorded: the traced service calls,
// key events, variables, failures and rendered pixels. The TestGauge fixture owns one loaded
// Module and one tracing Host, and SetUp attaches the module before any test body builds a Gauge
// on that host. Its helpers flatten the trace and key events into lists of names and ids that the
// matchers compare. Standalone tests cover validation, the module's init and deinit hooks, load
// errors, and the pure NeedleBearing and IconIndex functions.
struct TestGauge : ::testing::Test {
  std::unique_ptr<Module> module = Module::Load(TestModulePath("testgauge"));
  Host host;
  void SetUp() override {
    host.Attach(*module);
    host.SetTracing(true);
  }
  // An unknown name records a test failure naming the gauge, and the null it got is still returned
  // to the caller.
  gauge::GaugeHeaderBase* Header(const char* name) {
    gauge::GaugeHeaderBase* h = module->FindGauge(name);
    EXPECT_NE(h, nullptr) << name;
    return h;
  }
  // Names keep the order the host traced them in, so ElementsAre checks both which services ran
  // and their sequence.
  std::vector<std::string> ServiceNames() const {
    std::vector<std::string> names;
    for (const auto& call : host.trace()) names.push_back(call.service);
    return names;
  }
  std::vector<std::uint32_t> Keys() const {
    std::vector<std::uint32_t> ids;
    for (const auto& k : host.keyEvents()) ids.push_back(k.id);
    return ids;
  }
};

TEST(Validate, PassesTheTestGauge) {
  auto module = Module::Load(TestModulePath("testgauge"));  // as loaded, before any host
  for (const auto& f : panelhost::Validate(*module)) ADD_FAILURE() << panelhost::Describe(f);
  // Two gauges, which the fixture's tests look up as panel700 and dial610.
  EXPECT_EQ(module->gauges().size(), 2u);
}

// Validating runs a version-610 gauge's install and kill on a host of its own;
// afterwards every record is as it was, so validating again finds the same.
TEST(Validate, LeavesTheModuleAsFound) {
  for (const std::string& path :
       {TestModulePath("testgauge"), testsupport::ModulePath("vintage_altimeter")}) {
    SCOPED_TRACE(path);
    auto module = Module::Load(path);
    const auto* imports = reinterpret_cast<const std::uint8_t*>(module->importTable());
    // Both snapshots are taken before the first Validate, so each round's memcmp compares against
    // the bytes as loaded.
    const std::vector<std::uint8_t> importsBefore(imports, imports + 2 * 8);  // one entry, the end
    std::vector<std::vector<std::uint8_t>> rootsBefore;
    for (gauge::GaugeHeaderBase* h : module->gauges()) {
      // The root is the first element, and the same number of bytes, the size of a version-610
      // static image, is copied for every gauge.
      const auto* root = reinterpret_cast<const std::uint8_t*>(h->elements[0]);
      rootsBefore.emplace_back(root, root + sizeof(gauge::StaticImageElement610));
    }
    // A second round shows the first round left nothing behind that changes either the findings or
    // the bytes.
    for (int round = 1; round <= 2; ++round) {
      for (const auto& f : panelhost::Validate(*module)) {
        ADD_FAILURE() << "round " << round << ": " << panelhost::Describe(f);
      }
      EXPECT_EQ(std::memcmp(imports, importsBefore.data(), importsBefore.size()), 0);
      for (std::size_t i = 0; i < rootsBefore.size(); ++i) {
        EXPECT_EQ(std::memcmp(module->gauges()[i]->elements[0], rootsBefore[i].data(),
                              rootsBefore[i].size()),
                  0)
            << "root of gauge " << i;
      }
    }
  }
}

// A missing file leaves the stream empty and yields "", which is what the check before any hook
// has run relies on.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test gauge's hooks append their names to the file TESTGAUGE_HOOK_LOG names.
TEST(ModuleHooks, InitAfterTheHostAttachesDeinitBeforeUnloading) {
  testsupport::TempDir dir;
  const std::string log = (dir.path() / "hooks.txt").string();
  // Set before the module loads, with overwrite on, so the hooks see this test's path.
  setenv("TESTGAUGE_HOOK_LOG", log.c_str(), 1);
  {
    auto module = Module::Load(TestModulePath("testgauge"));
    EXPECT_EQ(ReadAll(log), "");
    Host host;
    host.Attach(*module);
    EXPECT_EQ(ReadAll(log), "init\n");
    Host other;
    other.Attach(*module);  // once per load, however many hosts attach
    // Starting and killing a gauge on the second host must not run the hooks again.
    Gauge g(other, *module, module->FindGauge("panel700"));
    g.Start(1);
    g.Kill();
    EXPECT_EQ(ReadAll(log), "init\n");
  }
  // Leaving the block destroys the hosts and then the module, and only unloading writes deinit.
  EXPECT_EQ(ReadAll(log), "init\ndeinit\n");
  // Cleared so later loads in this process do not append to a deleted temp file.
  unsetenv("TESTGAUGE_HOOK_LOG");
}

// Each broken variant breaks one rule; validate must name that rule and field.
struct BrokenCase {
  int variant;
  const char* check;
  const char* field;
};

class BrokenVariant : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenVariant, NamesTheBrokenField) {
  const BrokenCase& c = GetParam();
  auto module = Module::Load(TestModulePath("testgauge_broken_" + std::to_string(c.variant)));
  const auto findings = panelhost::Validate(*module);
  ASSERT_FALSE(findings.empty()) << "variant " << c.variant << " passed validation";
  bool found = false;
  for (const auto& f : findings) {
    // The check name must match exactly, while the field only has to contain the expected text, so
    // "offset 96" matches a longer field description.
    if (f.check == c.check && f.field.find(c.field) != std::string::npos) found = true;
  }
  std::string all;
  for (const auto& f : findings) all += panelhost::Describe(f) + "\n";
  EXPECT_TRUE(found) << "expected " << c.check << " on " << c.field << ", got:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Validate, BrokenVariant,
                         ::testing::Values(BrokenCase{1, "element.draw-flags", "drawFlags"},
                                           BrokenCase{2, "element.owner", "owner"},
                                           BrokenCase{3, "element.zero-fields", "offset 96"},
                                           BrokenCase{4, "needle.start-point", "startX"},
                                           BrokenCase{5, "needle.calibration", "point 2.value"},
                                           BrokenCase{6, "mouse.list", "kind"},
                                           BrokenCase{7, "mouse.record", "eventMask"},
                                           BrokenCase{8, "module.linkage", "moduleId"},
                                           BrokenCase{9, "element.bitmap", "bitmap 4 of 4"},
                                           BrokenCase{10, "mouse.install-610", "MouseListInstall"},
                                           BrokenCase{11, "gauge.header", "offset 80"},
                                           BrokenCase{12, "module.import-table", "id"}),
                         [](const auto& param) {
                           // Names each instance after its variant, for example variant3, instead
                           // of a bare index.
                           return "variant" + std::to_string(param.param.variant);
                         });

TEST(ModuleLoad, RejectsWhatIsNotAModule) {
  testsupport::TempDir dir;
  {
    // Plain text under a shared-object name; Load must throw an Error whose message names the
    // file.
    FILE* f = std::fopen("junk.so", "w");
    std::fputs("not a shared object", f);
    std::fclose(f);
  }
  EXPECT_THAT([] { Module::Load("junk.so"); },
              ::testing::ThrowsMessage<panelhost::Error>(::testing::HasSubstr("junk.so")));
  EXPECT_THAT([] { Module::Load("missing.so"); },
              ::testing::ThrowsMessage<panelhost::Error>(::testing::HasSubstr("no such module")));
}

TEST_F(TestGauge, Version700LifeCycleCallsTheCallbackAroundTheRoutines) {
  Gauge g(host, *module, Header("panel700"));
  // Two frames, which is why the expected keys hold 90006 twice between install's 90003 and kill's
  // 90012.
  g.Start(2);
  g.Kill();
  // Service 3 after install, 6 once per frame, 12 before kill.
  EXPECT_THAT(Keys(), ::testing::ElementsAre(90003, 90006, 90006, 90012));
  EXPECT_THAT(
      ServiceNames(),
      ::testing::IsSupersetOf({"ElementListInstall", "ElementListInitialize", "ElementListUpdate",
                               "ElementListGenerate", "ElementListDraw", "ElementListKill"}));
  // Every routine handed over the gauge's own root.
  for (const auto& call : host.trace()) {
    // rfind with position 0 is a prefix test and matches every ElementList service.
    if (call.service.rfind("ElementList", 0) == 0) {
      EXPECT_EQ(call.args[0], reinterpret_cast<std::uintptr_t>(g.root())) << call.service;
    }
  }
  EXPECT_TRUE(host.problems().empty());
}

TEST_F(TestGauge, QueryFollowsInstallAndBothArgumentsArriveDistinct) {
  Gauge g(host, *module, Header("panel700"));
  Gauge second(host, *module, Header("dial610"));
  g.Start(2);
  // The second gauge is only installed, so the installs list holds g's argument first and then the
  // second gauge's.
  second.Install();
  std::vector<std::uint32_t> installs, generates;
  for (const auto& call : host.trace()) {
    if (call.service == "ElementListInstall") installs.push_back(call.args[1]);
    if (call.service == "ElementListGenerate") generates.push_back(call.args[1]);
  }
  // What the host passed reached the host services unchanged.
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_EQ(installs[0], g.installArgument());
  EXPECT_EQ(installs[1], second.installArgument());
  EXPECT_NE(installs[0], 0u);
  EXPECT_NE(installs[0], installs[1]);
  EXPECT_THAT(generates, ::testing::ElementsAre(0x80000001u, 0x80000002u));
  // Query once, right after the install routine's own services.
  const std::vector<std::string> names = ServiceNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "ElementListQuery"), 2);
  ASSERT_GE(names.size(), 2u);
  // The first traced call is g's install, and the query comes directly after it.
  EXPECT_EQ(names[0], "ElementListInstall");
  EXPECT_EQ(names[1], "ElementListQuery");
  second.Kill();
}

TEST_F(TestGauge, FailureBoundOnTheRootTakesTheWholeGauge) {
  Gauge g(host, *module, Header("panel700"));
  host.SetVariable(500, 0.0);
  host.SetVariable(501, 42);
  host.SetVariable(502, 2.0);
  host.SetVariable(503, 2.0);
  g.Start(1);
  // Reference image, taken before any failure, for the pixel comparison below.
  const panelhost::Image before = panelhost::RenderGauge(g);

  // Failure 7 (action 1 on the root): nothing of the gauge moves.
  host.SetFailure(7, true);
  host.SetVariable(500, 100.0);
  host.SetVariable(501, 7);
  host.SetVariable(502, 0.0);
  host.SetVariable(503, 0.0);
  g.Frame();
  // Each child still shows the baseline values 0, 42, 2 and 2 even though every variable changed.
  EXPECT_DOUBLE_EQ(g.State(g.Child(0)).value, 0.0);
  EXPECT_EQ(g.Text(g.Child(1)), "   42");
  EXPECT_DOUBLE_EQ(g.State(g.Child(2)).value, 2.0);
  EXPECT_DOUBLE_EQ(g.State(g.Child(3)).value, 2.0);
  EXPECT_TRUE(panelhost::RenderGauge(g).pixels == before.pixels);
  // Once the failure is cleared, the next frame picks up 100 and 7.
  host.SetFailure(7, false);
  g.Frame();
  EXPECT_DOUBLE_EQ(g.State(g.Child(0)).value, 100.0);
  EXPECT_EQ(g.Text(g.Child(1)), "    7");

  // Failure 8 (action 2 on the root): nothing of the gauge is drawn.
  host.SetFailure(8, true);
  // Rendered over an unusual background colour; if every pixel equals it, nothing of the gauge was
  // drawn.
  const panelhost::Image hidden = panelhost::RenderGauge(g, 0xFF123456);
  EXPECT_EQ(hidden.width, before.width);
  EXPECT_EQ(std::count(hidden.pixels.begin(), hidden.pixels.end(), 0xFF123456u),
            static_cast<std::ptrdiff_t>(hidden.pixels.size()));
}

TEST_F(TestGauge, Version610RoutinesAttachTheMouseListInOrder) {
  Gauge g(host, *module, Header("dial610"));
  // No frames run, so no update, generate or draw service appears in the expected sequence.
  g.Install();
  g.Initialize();
  g.Kill();
  EXPECT_THAT(ServiceNames(), ::testing::ElementsAre("ElementListInstall", "MouseListInstall",
                                                     "MouseListRegister", "ElementListQuery",
                                                     "InitializeVariable", "ElementListInitialize",
                                                     "MouseListUnregister", "ElementListKill"));
  // The install routine read the root's word after the install service filled it.
  EXPECT_EQ(g.MouseInstallAddress(), g.hostWord() + 4);
  // Index 4 is InitializeVariable in the list above, and its second argument is the variable id.
  EXPECT_EQ(host.trace()[4].args[1], 601u);  // the variable it initializes
  EXPECT_EQ(g.ActiveMouseList(), nullptr);
  EXPECT_TRUE(host.problems().empty());
}

TEST_F(TestGauge, UpdateRefreshesSourcesBeforeEachCallback) {
  Gauge g(host, *module, Header("panel700"));
  host.SetVariable(500, 25.0);
  host.SetVariable(501, 123.9);
  host.SetVariable(502, 2.0);
  host.SetVariable(503, 1.5);
  g.Start(1);
  EXPECT_DOUBLE_EQ(g.State(g.Child(0)).value, 25.0);
  // 123.9 shows as its integer part, right-aligned in five characters.
  EXPECT_EQ(g.Text(g.Child(1)), "  123");
  EXPECT_EQ(reinterpret_cast<gauge::StringElement700*>(g.Child(1))->textColour, 0x0000FFu);
  EXPECT_DOUBLE_EQ(g.State(g.Child(2)).value, 2.0);
  EXPECT_DOUBLE_EQ(g.State(g.Child(3)).value, 1.5);
  // Only the text's source changes; the next frame must both reformat the text and switch its
  // colour.
  host.SetVariable(501, 7);
  g.Frame();
  EXPECT_EQ(g.Text(g.Child(1)), "    7");
  EXPECT_EQ(reinterpret_cast<gauge::StringElement700*>(g.Child(1))->textColour, 0x00FF00u);
}

TEST_F(TestGauge, ClicksHitTheFirstMatchingAreaWhoseMaskSelectsTheEvent) {
  Gauge g(host, *module, Header("panel700"));
  // Zero frames; the install keys are cleared so each case sees only the key its own click sends.
  g.Start(0);
  host.ClearKeyEvents();
  struct Case {
    int x, y;
    std::uint32_t event;
    bool hits;
    std::uint32_t key;
  };
  // The cases mark two areas. The first spans x 0–59 and y 0–79 and takes left clicks only, so
  // holding at (10,10) misses. The second starts at x 60 and takes both clicks and holds, up to x
  // 119. (120,40) and (30,80) fall outside the 120×80 gauge.
  const Case cases[] = {
      {10, 10, gauge::kMouseLeftClick, true, 70001}, {59, 79, gauge::kMouseLeftClick, true, 70001},
      {60, 0, gauge::kMouseLeftClick, true, 70002},  {119, 40, gauge::kMouseLeftHeld, true, 70002},
      {10, 10, gauge::kMouseLeftHeld, false, 0},     {120, 40, gauge::kMouseLeftClick, false, 0},
      {30, 80, gauge::kMouseLeftClick, false, 0},
  };
  for (const Case& c : cases) {
    host.ClearKeyEvents();
    EXPECT_EQ(g.Click(c.x, c.y, c.event), c.hits) << c.x << "," << c.y;
    if (c.hits) {
      EXPECT_THAT(Keys(), ::testing::ElementsAre(c.key));
    }
  }
  g.Kill();
  // The two-argument call uses the default event.
  EXPECT_FALSE(g.Click(10, 10));  // no list once killed
}

TEST(NeedleBearing, InterpolatesClockwiseThroughThePoints) {
  // Pivot (50,50); points up, right, down, left, up again: a full turn.
  const gauge::NeedleCalibrationPoint full[] = {
      {50, 10, 0, 0}, {90, 50, 25, 0}, {50, 90, 50, 0}, {10, 50, 75, 0}, {50, 10, 100, 0}};
  struct Case {
    double value, bearing;
  };
  const Case cases[] = {{0, 0},   {12.5, 45}, {25, 90}, {50, 180}, {87.5, 315},
                        {100, 0}, {-5, 0},    {150, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    // fmod maps a bearing of 360 to 0. Values below, above and NaN all yield the up bearing of the
    // end points here.
    EXPECT_NEAR(std::fmod(panelhost::NeedleBearing(full, 5, 50, 50, c.value), 360.0), c.bearing,
                1e-9)
        << c.value;
  }
  // Two points 90 degrees apart anticlockwise still sweep clockwise (270 degrees).
  const gauge::NeedleCalibrationPoint wide[] = {{90, 50, 0, 0}, {50, 10, 100, 0}};
  // East to north clockwise is a 270 degree sweep; value 50 is half of it, so 90 + 135 = 225.
  EXPECT_NEAR(panelhost::NeedleBearing(wide, 2, 50, 50, 50), 225.0, 1e-9);
}

TEST(IconIndex, FollowsTheSelectionMode) {
  gauge::IconElement700 icon{};
  icon.bitmapCount = 4;
  struct Case {
    std::uint32_t mode;
    double parameter, value;
    int index;
  };
  // Mode 0 truncates the value and gives -1 outside 0..3 or for NaN. Mode 1 with parameter 3
  // clamps into 0..3. Mode 3 gives -1 for negatives and clamps large values to 3.
  const Case cases[] = {
      {0, 0, 0, 0}, {0, 0, 3.9, 3}, {0, 0, 4, -1}, {0, 0, -1, -1}, {1, 3, 4, 3}, {1, 3, -2, 0},
      {1, 3, 2, 2}, {3, 0, -1, -1}, {3, 0, 0, 0},  {3, 0, 1, 1},   {3, 0, 9, 3}, {0, 0, NAN, -1},
  };
  for (const Case& c : cases) {
    icon.selectionMode = c.mode;
    icon.selectionParameter = c.parameter;
    EXPECT_EQ(panelhost::IconIndex(icon, c.value), c.index) << c.mode << " " << c.value;
  }
}

// Colours the test gauge's pictures use.
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kGrey = 0xFF606060;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kYellow = 0xFFFFFF00;

TEST_F(TestGauge, RendersEveryElementKind) {
  Gauge g(host, *module, Header("panel700"));
  host.SetVariable(500, 50.0);  // needle to the point (100,40): due east of the pivot
  host.SetVariable(501, 42);
  host.SetVariable(502, 2.0);  // third lamp: blue
  host.SetVariable(503, 2.0);  // slider 20 px up from y = 60
  g.Start(1);
  const panelhost::Image img = panelhost::RenderGauge(g);
  ASSERT_EQ(img.width, 120);
  ASSERT_EQ(img.height, 80);
  // The bottom-left corner shows only the grey background.
  EXPECT_EQ(img.at(2, 78), kGrey);
  EXPECT_EQ(img.at(90, 40), kWhite);  // needle shaft east of the pivot
  EXPECT_EQ(img.at(60, 20), kGrey);   // not north
  EXPECT_EQ(img.at(105, 8), kBlue);
  EXPECT_EQ(img.at(8, 44), kYellow);  // slider moved from y 60 to 40
  EXPECT_EQ(img.at(8, 64), kGrey);
  int textPixels = 0;
  // The text box spans rows 4–14 and columns 4–47; a pixel counts as text when its green channel
  // exceeds 0x80.
  for (int y = 4; y < 15; ++y) {
    for (int x = 4; x < 48; ++x) textPixels += (img.at(x, y) & 0x00FF00) > 0x008000 ? 1 : 0;
  }
  EXPECT_GT(textPixels, 10) << "the green text \"   42\" is drawn";
  // The icon bound to failure 6 with action 2 disappears while it is active.
  host.SetFailure(6, true);
  // The icon's pixel falls back to the grey background.
  EXPECT_EQ(panelhost::RenderGauge(g).at(105, 8), kGrey);
}

TEST_F(TestGauge, FullTurnNeedleAndFrozenFailure) {
  Gauge g(host, *module, Header("dial610"));
  host.SetVariable(600, 87.5);  // half way from left (75) to up (100): north-west
  g.Start(1);
  panelhost::Image img = panelhost::RenderGauge(g);
  // 18 pixels up and left of the pivot (50,50) lies on the shaft, and the mirrored north-east
  // point does not.
  EXPECT_EQ(img.at(50 - 18, 50 - 18), kWhite);
  EXPECT_NE(img.at(50 + 18, 50 - 18), kWhite);

  Gauge p(host, *module, Header("panel700"));
  host.SetVariable(500, 0.0);
  p.Start(1);
  host.SetFailure(5, true);  // action 1: the needle stays where it was
  host.SetVariable(500, 100.0);
  p.Frame();
  // The needle keeps its earlier 0 while failure 5 is active, then follows to 100 once it is
  // cleared.
  EXPECT_DOUBLE_EQ(p.State(p.Child(0)).value, 0.0);
  host.SetFailure(5, false);
  p.Frame();
  EXPECT_DOUBLE_EQ(p.State(p.Child(0)).value, 100.0);
}

}  // namespace

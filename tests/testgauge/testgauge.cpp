// A module of the tests' own: a version-700 gauge with every element kind,
// mouse areas and a gauge callback, and a version-610 dial whose routines
// attach its mouse list and initialize a variable. Built once as it should be
// and once per TESTGAUGE_BREAK value with one rule deliberately broken; with
// TESTGAUGE_CRASH=1 (testgauge_crash) its left click area writes through a
// null pointer and its needle never returns once variable 500 reads 13131, so
// a host's fault handling can be tested with a click or a held variable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "framework/module.h"
#include "framework/win32.h"

#ifndef TESTGAUGE_BREAK
// Zero, the default, selects no variant, so the build is sound; the build system passes another
// value to choose exactly one variant.
#define TESTGAUGE_BREAK 0
#endif
// True only for the variant number that matches TESTGAUGE_BREAK, so each BROKEN(n) below changes
// one field or one routine choice for variant n and leaves it as built in every other variant.
#define BROKEN(n) (TESTGAUGE_BREAK == (n))
#ifndef TESTGAUGE_CRASH
// Independent of TESTGAUGE_BREAK: a nonzero value turns on the crashing click and the hanging
// needle described above, whichever variant is built.
#define TESTGAUGE_CRASH 0
#endif

using namespace gauge;

namespace {

// Variables the test gauge reads.
constexpr std::uint32_t kNeedleToken = 500;
// Read by the string element's first source, which TextValue turns into five characters of text.
constexpr std::uint32_t kTextToken = 501;
constexpr std::uint32_t kIconToken = 502;
// Read by the slider's y source, which has a yScale of -10.
constexpr std::uint32_t kSliderToken = 503;
constexpr std::uint32_t kDialToken = 600;
// Not read by any element: it is handed to the 610 routines through dialInitVariable.
constexpr std::uint32_t kDialInitToken = 601;
// Key events the handlers and the callback send.
constexpr std::uint32_t kLeftKey = 70001;
constexpr std::uint32_t kRightKey = 70002;
// PanelCallback adds the service number to this base, so service 2 sends key 90002.
constexpr std::uint32_t kCallbackKeyBase = 90000;

// Declared ahead because the element records below name panel.base and dial.base as their owners
// before the headers are defined.
extern GaugeHeader700 panel;
extern GaugeHeader610 dial;

// The needle's value that makes the crashing variant hang.
constexpr double kHangValue = 13131;

// Returns the needle variable unchanged; only the crash build departs from that.
double GAUGE_CALL NeedleValue(ElementHeader* e) {
  const double v = reinterpret_cast<NeedleElement700*>(e)->source.value;
  if (TESTGAUGE_CRASH != 0 && v == kHangValue) {
    // The spin counter is volatile so the empty loop cannot be removed, and the callback never
    // returns while the value is 13131.
    volatile int spin = 0;
    while (spin == 0) {
    }
  }
  return v;
}

double GAUGE_CALL TextValue(ElementHeader* e) {
  auto* s = reinterpret_cast<StringElement700*>(e);
  const double v = s->source1.value;
  // Clamps before truncating toward zero, so the number prints in at most five characters:
  // 123456.7 gives 99999, -20000 gives -9999, and 42.9 gives 42.
  const auto whole = static_cast<std::int32_t>(v > 99999 ? 99999 : v < -9999 ? -9999 : v);
  // %5d pads to width five, matching the element's charCount of 5, so 42 becomes three spaces
  // followed by 42.
  wsprintfA(s->text, "%5d", whole);
  // Values above 100 switch the colour to 0x0000FF; 100 or less keeps the initial 0x00FF00.
  s->textColour = v > 100 ? 0x0000FF : 0x00FF00;
  return v;
}

double GAUGE_CALL IconValue(ElementHeader* e) {
  // Passes the icon variable through as it is, with no rounding or range check.
  return reinterpret_cast<IconElement700*>(e)->source.value;
}

// A 610 callback receives the variable itself rather than its element, so it reads the value
// directly.
double GAUGE_CALL DialValue(HostVariable* source) { return source->value; }

std::int32_t GAUGE_CALL LeftClick(std::uint32_t, std::uint32_t) {
  if (TESTGAUGE_CRASH != 0) {
    // The volatile null pointer keeps the store from being optimized away, so the click faults
    // before any key event is sent.
    volatile std::uint32_t* nowhere = nullptr;
    *nowhere = kLeftKey;  // NOLINT(clang-analyzer-core.NullDereference): the crash it is for
  }
  // Sends key 70001 with parameter 0 for the left area.
  Host().TriggerKeyEvent(kLeftKey, 0);
  return 0;
}
std::int32_t GAUGE_CALL RightClick(std::uint32_t, std::uint32_t) {
  // Sends key 70002 for the right area, whose event mask admits both a click and a held button.
  Host().TriggerKeyEvent(kRightKey, 0);
  return 0;
}
void GAUGE_CALL PanelCallback(std::uint32_t, std::uint32_t service, std::uint32_t) {
  // Uses only the service argument and ignores the other two.
  Host().TriggerKeyEvent(kCallbackKeyBase + service, 0);
}

// ---------------------------------------------------------------- panel700

constinit NeedleCalibrationPoint needlePoints[] = {
    {60, 10, 0.0, 0.0},
    {100, 40, BROKEN(5) ? -50.0 : 50.0, 0.0},
    {60, 70, 100.0, 0.0},
};

// Each failure list ends with an entry whose first field is 0.
constinit FailureBinding needleFailures[] = {{5, 1}, {0, 0}};
// In variant 16 the closing entry of the icon's list carries 1 in its second field instead of 0.
constinit FailureBinding iconFailures[] = {{6, 2}, {0, BROKEN(16) ? 1u : 0u}};
// Bound on the root: failure 7 freezes the whole gauge, failure 8 hides it.
constinit FailureBinding panelFailures[] = {{7, 1}, {8, 2}, {0, 0}};

// The three calibration points run 0, 50 and 100 from (60,10) through (100,40) to (60,70); in
// variant 5 the middle value is -50, so they no longer rise in order. Variant 3 sets the third
// word of zero88 to 1.
constinit NeedleElement700 panelNeedle = {.header = {.kind = kNeedle,
                                                     .bitmapId = 8192,
                                                     .x = 60,
                                                     .y = 40,
                                                     .pivotX = 4,
                                                     .pivotY = 4,
                                                     .owner = &panel.base,
                                                     .failures = needleFailures,
                                                     .drawFlags = kDrawImage},
                                          .source = Var(kNeedleToken),
                                          .zero88 = {0, 0, BROKEN(3) ? 1u : 0u, 0, 0, 0},
                                          .calibration = needlePoints,
                                          .calibrationCount = 3,
                                          .callback = NeedleValue};

// Variant 1 puts 3 in drawFlags in place of kDrawString.
constinit StringElement700 panelText = {.header = {.kind = kString,
                                                   .bitmapId = kNoBitmap,
                                                   .x = 4,
                                                   .y = 4,
                                                   .owner = &panel.base,
                                                   .drawFlags = BROKEN(1) ? 3u : kDrawString},
                                        .source1 = Var(kTextToken),
                                        .source2 = Var(0),
                                        .source3 = Var(0),
                                        .boxWidth = 44,
                                        .boxHeight = 11,
                                        .textColour = 0x00FF00,
                                        .colour3 = 0x5C5C5C,
                                        .fontFace = "Courier New",
                                        .fontWeight = kFontWeightNormal,
                                        .charset = kDefaultCharset,
                                        .textFormat = kTextCentredSingleLine,
                                        .charCount = 5,
                                        .callback = TextValue};

// Variant 2 makes dial.base the owner although the icon sits in the panel's tree; variant 9
// declares four bitmaps instead of three.
constinit IconElement700 panelIcon = {.header = {.kind = kIcon,
                                                 .bitmapId = 8448,
                                                 .x = 100,
                                                 .y = 4,
                                                 .owner = BROKEN(2) ? &dial.base : &panel.base,
                                                 .failures = iconFailures,
                                                 .drawFlags = kDrawImage},
                                      .source = Var(kIconToken),
                                      .selectionMode = 3,
                                      .bitmapCount = BROKEN(9) ? 4 : 3,
                                      .callback = IconValue};

// Variant 13 gives kind 9 in place of kSlider; the x source has no token and a fixed value of 0,
// or 1 in variant 15.
constinit SliderElement700 panelSlider = {.header = {.kind = BROKEN(13) ? 9u : kSlider,
                                                     .bitmapId = 8704,
                                                     .x = 4,
                                                     .y = 60,
                                                     .owner = &panel.base,
                                                     .drawFlags = kDrawImage},
                                          .xSource = {.value = BROKEN(15) ? 1.0 : 0.0},
                                          .ySource = Var(kSliderToken),
                                          .yScale = -10.0};

// A null pointer ends this list and every other element list here.
constinit ElementHeader* panelChildren[] = {&panelNeedle.header, &panelText.header,
                                            &panelIcon.header, &panelSlider.header, nullptr};
// The panel's root: it carries the panel-wide failure bindings; variant 14 moves it to x 2, and
// variant 17 sets its second runtime word to 1.
constinit StaticImageElement700 panelBackground = {.header = {.kind = kStaticImage,
                                                              .bitmapId = 4096,
                                                              .x = BROKEN(14) ? 2 : 0,
                                                              .owner = &panel.base,
                                                              .children = panelChildren,
                                                              .failures = panelFailures,
                                                              .drawFlags = kDrawStaticImage},
                                                   .runtime = {0, BROKEN(17) ? 1u : 0u}};

// The root list that both PanelRoutines and the panel header use; it holds only the background.
constinit ElementHeader* panelElements[] = {&panelBackground.header, nullptr};

// Two 60 by 80 areas sit side by side under one parent, at x 0 and x 60. Variant 7 sets the left
// area's event mask to 1, and variant 6 puts MouseEndList where MouseEndParent stands.
constinit MouseArea panelMouse[] = {
    MouseParent(0, 0, 0, 0, 0),
    MouseClick(0, 0, 60, 80, kCursorStepDown, BROKEN(7) ? 1u : kMouseLeftClick, LeftClick),
    MouseClick(60, 0, 60, 80, kCursorStepUp, kMouseLeftClick | kMouseLeftHeld, RightClick),
    BROKEN(6) ? MouseEndList() : MouseEndParent(),
    MouseEndList(),
};

// ---------------------------------------------------------------- dial610

constinit NeedleCalibrationPoint dialPoints[] = {
    {50, 10, 0.0, 0.0},  {90, 50, 25.0, 0.0},  {50, 90, 50.0, 0.0},
    {10, 50, 75.0, 0.0}, {50, 10, 100.0, 0.0},  // a full turn
};

// The 610 needle's start point (50,10) is the same as its first calibration point; variant 4 moves
// startX to 49.
constinit NeedleElement610 dialNeedle = {.header = {.kind = kNeedle,
                                                    .bitmapId = 8192,
                                                    .x = 50,
                                                    .y = 50,
                                                    .pivotX = 4,
                                                    .pivotY = 4,
                                                    .owner = &dial.base,
                                                    .drawFlags = kDrawImage},
                                         .source = Var(kDialToken),
                                         .callback = DialValue,
                                         .startX = BROKEN(4) ? 49 : 50,
                                         .startY = 10,
                                         .calibration = dialPoints,
                                         .calibrationCount = 5};

constinit ElementHeader* dialChildren[] = {&dialNeedle.header, nullptr};
// The dial's root, with the needle as its only child.
constinit StaticImageElement610 dialBackground = {.header = {.kind = kStaticImage,
                                                             .bitmapId = 4097,
                                                             .owner = &dial.base,
                                                             .children = dialChildren,
                                                             .drawFlags = kDrawStaticImage},
                                                  .runtime = {}};

constinit ElementHeader* dialElements[] = {&dialBackground.header, nullptr};

// A parent area with no click areas inside, attached by the dial's routines.
constinit MouseArea dialMouse[] = {
    MouseParent(0, 0, 0, 0, 1234),
    MouseEndParent(),
    MouseEndList(),
};

// The variable given to the 610 routines to initialize.
constinit HostVariable dialInitVariable = Var(kDialInitToken);

using DialRoutines = Routines610<dial, dialElements, dialMouse, &dialInitVariable>;

// An install routine that forgets to add 4 to the host's word.
struct WrongInstallRoutines : DialRoutines {
  static void GAUGE_CALL Install(std::uint32_t arg) {
    // The element list is installed first; only then is the root's first runtime word read and
    // used for the mouse list.
    Host().ElementListInstall(Root(), arg);
    auto* root = reinterpret_cast<StaticImageElement610*>(Root());
    Host().MouseListInstall(dialMouse, &dial.base, root->runtime[0]);
    // Registers the mouse list after installing it, in the same order as the two calls above.
    Host().MouseListRegister(dialMouse, &dial.base);
  }
};

using PanelRoutines = Routines700<panelElements>;

// Joins PanelRoutines, the name panel700, the root list, the mouse areas and PanelCallback.
constinit GaugeHeader700 panel = {
    .base = HeaderBase<PanelRoutines>(kGaugeVersion700, "panel700", panelElements, 120),
    .zero48 = {},
    .mouseAreas = panelMouse,
    .callback = PanelCallback,
    .zero88 = {}};

// std::conditional_t chooses WrongInstallRoutines only in variant 10; variant 11 sets the ninth
// word of zero48 to 1.
constinit GaugeHeader610 dial = {
    .base = HeaderBase<std::conditional_t<BROKEN(10), WrongInstallRoutines, DialRoutines>>(
        kGaugeVersion610, "dial610", dialElements, 100),
    .zero48 = {0, 0, 0, 0, 0, 0, 0, 0, BROKEN(11) ? 1u : 0u, 0}};

// The module hooks: each appends its name to the file named by the
// environment variable TESTGAUGE_HOOK_LOG, when set, so a test can see that
// and when the host calls them.
void AppendHookLine(const char* line) {
  // Without the variable the hooks do nothing, so ordinary runs leave no file.
  const char* path = std::getenv("TESTGAUGE_HOOK_LOG");
  if (path == nullptr) return;
  // Opened in append mode and closed after each line, so the init and deinit lines collect in call
  // order across loads.
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(line, f);
    std::fclose(f);
  }
}
void GAUGE_CALL InitHook() { AppendHookLine("init\n"); }
void GAUGE_CALL DeinitHook() { AppendHookLine("deinit\n"); }

}  // namespace

// Variant 12 gives 0x0E in place of kImportHostServices; the zero entry ends the table.
constinit ImportEntry ImportTable[] = {
    {BROKEN(12) ? 0x0Eu : kImportHostServices, nullptr},
    {0, nullptr},
};

GAUGE_EXPORT LinkageRecord<2> Linkage;
// Variant 8 gives 0x14 in place of kModuleId; the gauge list holds both headers and ends with
// null.
constinit LinkageRecord<2> Linkage = {
    .head = {.moduleId = BROKEN(8) ? 0x14u : kModuleId, .init = InitHook, .deinit = DeinitHook},
    .gauges = {&panel.base, &dial.base, nullptr}};

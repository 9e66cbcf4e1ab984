// @NAME@: oil pressure on a needle dial, 0 to 100 pounds per square inch.
//
// One version-700 gauge: the dial face (bitmap 4096) with the needle
// (bitmap 8192) as its child, and one click area that gives the gauge its
// tooltip and, clicked, sends a key event. The records are module data the
// host reads and writes; each is written once here, as a table.
#include <cstdint>

#include "framework/module.h"

using namespace gauge;

namespace {

// The simulator variable the needle reads, in its raw unit.
constexpr std::uint32_t kOilPressure = 418;  // pounds per square foot
// The bitmaps: art/4096.png and art/8192.png.
constexpr std::uint32_t kFaceBitmap = 4096;
constexpr std::uint32_t kNeedleBitmap = 8192;
// What the click area sends: a key event of your own choosing (the simulator
// acts on the ones it knows).
constexpr std::uint32_t kPressToTestKey = 70100;

extern GaugeHeader700 Gauge;

// The needle's value callback: the host has read the variable into the
// element's source; the needle shows what this returns, in the calibration
// table's unit (psi).
double GAUGE_CALL OilPressurePsi(ElementHeader* element) {
  const double poundsPerSquareFoot = reinterpret_cast<NeedleElement700*>(element)->source.value;
  return poundsPerSquareFoot / 144.0;
}

std::int32_t GAUGE_CALL PressToTest(std::uint32_t, std::uint32_t) {
  Host().TriggerKeyEvent(kPressToTestKey, 0);
  return 0;
}

// Where the needle points for each value: a dial pixel seen from the pivot
// (100, 100); values between two points turn clockwise from one to the next.
constinit NeedleCalibrationPoint Calibration[] = {
    // x,  y, psi
    {39, 135, 0.0, 0.0},  {39, 65, 25.0, 0.0},    {100, 30, 50.0, 0.0},
    {161, 65, 75.0, 0.0}, {161, 135, 100.0, 0.0},
};

constinit NeedleElement700 Needle = {
    .header = {.kind = kNeedle,
               .bitmapId = kNeedleBitmap,
               .x = 100,  // the pivot on the dial
               .y = 100,
               .pivotX = 8,  // the pivot on the needle's bitmap, which points right
               .pivotY = 5,
               .owner = &Gauge.base,
               .failures = nullptr,
               .drawFlags = kDrawImage},
    .source = Var(kOilPressure),
    .calibration = Calibration,
    .calibrationCount = 5,
    .callback = OilPressurePsi,
};

constinit ElementHeader* FaceChildren[] = {&Needle.header, nullptr};

constinit StaticImageElement700 Face = {
    .header = {.kind = kStaticImage,
               .bitmapId = kFaceBitmap,
               .x = 0,
               .y = 0,
               .owner = &Gauge.base,
               .children = FaceChildren,
               .drawFlags = kDrawStaticImage},
    .runtime = {},  // the host's words
};

constinit ElementHeader* Elements[] = {&Face.header, nullptr};

// The click areas, in gauge pixels. The outer parent stands for the whole
// gauge (its box is always 0, 0, 0, 0) and gives it its tooltip (help id); the
// dial's centre takes a left click.
constinit MouseArea Mouse[] = {
    MouseParent(0, 0, 0, 0, 0x7100),
    MouseClick(70, 70, 60, 60, kCursorButton, kMouseLeftClick, PressToTest),
    MouseEndParent(),
    MouseEndList(),
};

using Routines = Routines700<Elements>;

constinit GaugeHeader700 Gauge = {
    .base = HeaderBase<Routines>(kGaugeVersion700, "@NAME@", Elements, 200),
    .zero48 = {},
    .mouseAreas = Mouse,
    .callback = nullptr,
    .zero88 = {},
};

}  // namespace

// The two records the module exports: what it imports from the host, and its
// gauges.
constinit ImportEntry ImportTable[] = {
    {.id = kImportHostServices, .address = nullptr},
    {.id = 0, .address = nullptr},
};

GAUGE_EXPORT LinkageRecord<1> Linkage;
constinit LinkageRecord<1> Linkage = {
    .head = {.moduleId = kModuleId, .init = ModuleHookNothing, .deinit = ModuleDeinitNothing},
    .gauges = {&Gauge.base, nullptr},
};

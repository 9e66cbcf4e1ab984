// fuel_quantity: the tank's contents from E to F (0 to 40 gallons) on a
// needle over the upper half of the dial.
//
// The gauge SDK's example of the other gauge frame, version 610: the header
// names no mouse list (the install routine hands it to the host, which
// Routines610 does), the needle's value callback gets its source variable,
// and only images and needles may be drawn. Compare the needle template of
// `panelhost new`, which is version 700.
#include <cstdint>

#include "framework/module.h"

using namespace gauge;

namespace {

// The simulator variable the needle reads, in its raw unit.
constexpr std::uint32_t kFuel = 386;  // gallons
constexpr double kTankGallons = 40.0;
// The bitmaps: art/4096.png and art/8192.png.
constexpr std::uint32_t kFaceBitmap = 4096;
constexpr std::uint32_t kNeedleBitmap = 8192;

extern GaugeHeader610 Gauge;
extern ElementHeader* const Elements[2];
extern MouseArea Mouse[3];

// A version-610 value callback: the host has read the variable into
// `source->value`. Clamped to the tank, so a wild value (NaN included,
// which fails every comparison) rests on E.
double GAUGE_CALL FuelGallons(HostVariable* source) {
  const double gallons = source->value;
  return gallons > 0 ? (gallons < kTankGallons ? gallons : kTankGallons) : 0.0;
}

// Where the needle points, seen from the pivot (90, 100): E, a quarter,
// half, three quarters, F.
constinit NeedleCalibrationPoint Calibration[] = {
    // x,  y, gallons
    {21, 88, 0.0, 0.0},   {45, 46, 10.0, 0.0},  {90, 30, 20.0, 0.0},
    {135, 46, 30.0, 0.0}, {159, 88, 40.0, 0.0},
};

constinit NeedleElement610 Needle = {
    .header = {.kind = kNeedle,
               .bitmapId = kNeedleBitmap,
               .x = 90,  // the pivot on the dial
               .y = 100,
               .pivotX = 10,  // the pivot on the needle's bitmap, which points right
               .pivotY = 6,
               .owner = &Gauge.base,
               .drawFlags = kDrawImage},
    .source = Var(kFuel),
    .callback = FuelGallons,
    .startX = 21,  // a version-610 needle starts at its first calibration point
    .startY = 88,
    .calibration = Calibration,
    .calibrationCount = 5,
};

constinit ElementHeader* const FaceChildren[] = {&Needle.header, nullptr};

constinit StaticImageElement610 Face = {
    .header = {.kind = kStaticImage,
               .bitmapId = kFaceBitmap,
               .owner = &Gauge.base,
               .children = FaceChildren,
               .drawFlags = kDrawStaticImage},
    .runtime = {},  // the host's words; the install routine reads runtime[0]
};

constinit ElementHeader* const Elements[2] = {&Face.header, nullptr};

// No click area: the outer parent (its box always 0, 0, 0, 0) gives the
// gauge its tooltip (help id).
constinit MouseArea Mouse[3] = {
    MouseParent(0, 0, 0, 0, 0x7400),
    MouseEndParent(),
    MouseEndList(),
};

using Routines = Routines610<Gauge, Elements, Mouse>;

constinit GaugeHeader610 Gauge = {
    .base = HeaderBase<Routines>(kGaugeVersion610, "fuel_quantity", Elements, 180),
    .zero48 = {},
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

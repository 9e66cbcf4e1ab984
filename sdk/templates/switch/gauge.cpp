// @NAME@: a two-position lights switch, clicked on and off.
//
// One version-700 gauge: the plate (bitmap 4096) with an icon element as its
// child, showing the lever down (8192, off) or up (8193, on). The click area
// flips the switch and sends its key event; the icon's value callback shows
// the position. The records are module data the host reads and writes; each
// is written once here, as a table.
#include <cstdint>

#include "framework/module.h"

using namespace gauge;

namespace {

// The bitmaps: art/4096.png, art/8192.png (off) and art/8193.png (on).
constexpr std::uint32_t kPlateBitmap = 4096;
constexpr std::uint32_t kLeverBitmap = 8192;
// What a click sends: a key event of your own choosing (the simulator acts on
// the ones it knows).
constexpr std::uint32_t kToggleKey = 70300;

extern GaugeHeader700 Gauge;

// The switch's position: module state of its own, not a record.
bool lightsOn = false;

// The icon's value callback: the index of the bitmap to show.
double GAUGE_CALL LeverPosition(ElementHeader*) { return lightsOn ? 1.0 : 0.0; }

std::int32_t GAUGE_CALL Toggle(std::uint32_t, std::uint32_t) {
  lightsOn = !lightsOn;
  Host().TriggerKeyEvent(kToggleKey, lightsOn ? 1 : 0);
  return 0;
}

constinit IconElement700 Lever = {
    .header = {.kind = kIcon,
               .bitmapId = kLeverBitmap,
               .x = 30,  // the lever's top-left corner on the plate
               .y = 40,
               .owner = &Gauge.base,
               .drawFlags = kDrawImage},
    .source = Var(0),
    .selectionMode = 0,  // the value is the bitmap's index: 8192 + value
    .bitmapCount = 2,
    .callback = LeverPosition,
};

constinit ElementHeader* PlateChildren[] = {&Lever.header, nullptr};

constinit StaticImageElement700 Plate = {
    .header = {.kind = kStaticImage,
               .bitmapId = kPlateBitmap,
               .x = 0,
               .y = 0,
               .owner = &Gauge.base,
               .children = PlateChildren,
               .drawFlags = kDrawStaticImage},
    .runtime = {},  // the host's words
};

constinit ElementHeader* Elements[] = {&Plate.header, nullptr};

// The click areas, in gauge pixels. The outer parent stands for the whole
// gauge (its box is always 0, 0, 0, 0) and gives it its tooltip (help id); the
// lever takes a left click.
constinit MouseArea Mouse[] = {
    MouseParent(0, 0, 0, 0, 0x7300),
    MouseClick(30, 40, 40, 90, kCursorButton, kMouseLeftClick, Toggle),
    MouseEndParent(),
    MouseEndList(),
};

using Routines = Routines700<Elements>;

constinit GaugeHeader700 Gauge = {
    .base = HeaderBase<Routines>(kGaugeVersion700, "@NAME@", Elements, 100),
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

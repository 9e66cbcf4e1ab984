// @NAME@: fuel flow as digits, in pounds per hour.
//
// One version-700 gauge: the window plate (bitmap 4096) with a text element
// as its child. The text's value callback writes the digits into the buffer
// the host gives it, bounded by the element's character count. The records
// are module data the host reads and writes; each is written once here, as a
// table.
#include <cstdint>

#include "framework/module.h"
#include "framework/win32.h"

using namespace gauge;

namespace {

// The simulator variable the text reads, in its raw unit.
constexpr std::uint32_t kFuelFlow = 421;  // pounds per hour
// The bitmap: art/4096.png.
constexpr std::uint32_t kPlateBitmap = 4096;
// Digits drawn amber, red above the limit; colours are 0x00BBGGRR.
constexpr std::uint32_t kAmber = 0x0030B0FF;
constexpr std::uint32_t kRed = 0x002020FF;
constexpr double kLimit = 150.0;

extern GaugeHeader700 Gauge;

// The text's value callback: the host has read the variable into source1 and
// set `text` to a buffer of charCount + 1 bytes.
double GAUGE_CALL FuelFlowText(ElementHeader* element) {
  auto* text = reinterpret_cast<StringElement700*>(element);
  const double flow = text->source1.value;
  // Clamped to what 4 characters hold; a NaN fails every comparison and shows 0.
  const double clamped = flow >= 0 ? (flow < 9999 ? flow + 0.5 : 9999) : 0;
  const auto shown = static_cast<std::int32_t>(clamped);
  wsprintfA(text->text, "%4d", shown);  // at most 4 characters: charCount
  text->textColour = flow > kLimit ? kRed : kAmber;
  return flow;
}

constinit StringElement700 Digits = {
    .header = {.kind = kString,
               .bitmapId = kNoBitmap,
               .x = 14,  // the box on the plate
               .y = 27,
               .owner = &Gauge.base,
               .drawFlags = kDrawString},
    .source1 = Var(kFuelFlow),
    .source2 = Var(0),
    .source3 = Var(0),
    .boxWidth = 96,
    .boxHeight = 26,
    .textColour = kAmber,
    .colour3 = 0x00161414,
    .fontFace = "Courier New",
    .fontWeight = kFontWeightNormal,
    .charset = kDefaultCharset,
    .textFormat = kTextCentredSingleLine,
    .charCount = 4,
    .callback = FuelFlowText,
};

constinit ElementHeader* PlateChildren[] = {&Digits.header, nullptr};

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

// No click area: the outer parent, which stands for the whole gauge (its box
// is always 0, 0, 0, 0), only gives the gauge its tooltip (help id).
constinit MouseArea Mouse[] = {
    MouseParent(0, 0, 0, 0, 0x7200),
    MouseEndParent(),
    MouseEndList(),
};

using Routines = Routines700<Elements>;

constinit GaugeHeader700 Gauge = {
    .base = HeaderBase<Routines>(kGaugeVersion700, "@NAME@", Elements, 160),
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

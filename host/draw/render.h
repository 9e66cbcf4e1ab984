// draw/ (pixels; uses core): drawing gauges to pixels, compositing them onto
// a panel, and the host's rules for what the records leave open.
#pragma once

#include <string>

#include "host/core/host.h"
#include "host/draw/rect.h"

namespace panelhost {

// Draws the gauge as its elements stand now, at the root background's size.
// Background is the colour behind transparent pixels (0xAARRGGBB).
Image RenderGauge(const Gauge& gauge, std::uint32_t background = 0xFF000000);

// Draws `image` scaled by `scale` onto `canvas` with its top-left at (x, y):
// at scale 1 every opaque pixel as it is, otherwise each canvas pixel the
// area average of the source pixels it covers, over what lies below as far
// as they are transparent.
// Only the canvas pixels inside `clip` are written, each exactly as without it.
void Composite(Image& canvas, const Image& image, int x, int y, double scale,
               Rect clip = kEverywhere);

// Draws `text` in the strings' font, `height` pixels high, centred in the
// box (x, y, width, height), in `colour` (0xRRGGBB); for panel captions.
void DrawLabel(Image& canvas, const std::string& text, int x, int y, int width, int height,
               std::uint32_t colour, Rect clip = kEverywhere);

// The element drawings a gauge is made of. Each writes only the canvas pixels
// inside `clip`, each exactly as it would without it, and each has an extent:
// every pixel it may touch (not clipped to any canvas).
//
// Every opaque pixel of `image` with its top-left at (left, top).
void DrawImage(Image& canvas, const Image& image, int left, int top, Rect clip = kEverywhere);
Rect ImageExtent(const Image& image, int left, int top);
// `image` turned by `degrees` clockwise about its pixel (pivotX, pivotY),
// which lands on canvas pixel (x, y); bilinear, with transparent edges.
void DrawRotated(Image& canvas, const Image& image, int pivotX, int pivotY, int x, int y,
                 double degrees, Rect clip = kEverywhere);
Rect RotatedExtent(const Image& image, int pivotX, int pivotY, int x, int y, double degrees);
// `text` on one line, centred in the box (x, y, width, height), its glyphs
// `height` pixels to the em, in `colour` (0xAARRGGBB).
struct TextBox {
  int x = 0, y = 0, width = 0, height = 0;
  std::uint32_t colour = 0;
  bool operator==(const TextBox&) const = default;
};
void DrawText(Image& canvas, const TextBox& box, const std::string& text, Rect clip = kEverywhere);
Rect TextExtent(const TextBox& box, const std::string& text);

// Writes a PNG; throws Error naming the file when it cannot.
void WritePng(const Image& image, const std::string& path);

// The needle's direction for `value`, in degrees clockwise from straight up,
// interpolated through the calibration points as seen from the pivot (x, y):
// from one point to the next the needle turns clockwise, and a pair of points
// at the same spot means a full turn. Values beyond the table stay at its ends.
double NeedleBearing(const gauge::NeedleCalibrationPoint* points, int count, int pivotX, int pivotY,
                     double value);

// The 0-based bitmap an icon shows for `value`, or -1 when it shows none.
int IconIndex(const gauge::IconElement700& icon, double value);

}  // namespace panelhost

// draw/ (pixels; uses core): drawing gauges to pixels, compositing them onto
// a panel, and the host's rules for what the records leave open.
#pragma once

#include <string>

#include "host/core/host.h"

namespace panelhost {

// Draws the gauge as its elements stand now, at the root background's size.
// Background is the colour behind transparent pixels (0xAARRGGBB).
Image RenderGauge(const Gauge& gauge, std::uint32_t background = 0xFF000000);

// Draws `image` scaled by `scale` onto `canvas` with its top-left at (x, y):
// at scale 1 every opaque pixel as it is, otherwise each canvas pixel the
// area average of the source pixels it covers, over what lies below as far
// as they are transparent.
void Composite(Image& canvas, const Image& image, int x, int y, double scale);

// Draws `text` in the strings' font, `height` pixels high, centred in the
// box (x, y, width, height), in `colour` (0xRRGGBB); for panel captions.
void DrawLabel(Image& canvas, const std::string& text, int x, int y, int width, int height,
               std::uint32_t colour);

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

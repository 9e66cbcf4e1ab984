// A rectangle of pixels: what a drawing may touch, what a picture redraws,
// what changed between two frames.
#pragma once

#include <algorithm>
#include <climits>

namespace panelhost {

// The pixels [x0, x1) x [y0, y1); empty when either side is not positive.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  Rect Intersect(const Rect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  // The box around both; an empty one adds nothing.
  Rect Union(const Rect& o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  // Whether the two overlap or share an edge, so that their box adds no
  // pixel that lies outside both along that edge.
  bool Touches(const Rect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  bool operator==(const Rect&) const = default;
};

// Every pixel there is: no clipping.
inline constexpr Rect kEverywhere{INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4};

}  // namespace panelhost

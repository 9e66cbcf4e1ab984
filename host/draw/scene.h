// A gauge's picture as a scene: what each element shows, as far as it decides
// the pixels. Two equal scenes draw the same pixels, so the elements whose
// looks changed since the last frame tell exactly where a picture needs
// drawing again; GaugePicture keeps a gauge's last picture up to date that way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/draw/rect.h"
#include "host/draw/render.h"

namespace panelhost {

// One element's drawing, everything it depends on included.
struct ElementLook {
  enum class Kind : std::uint8_t { kNothing, kImage, kNeedle, kText };
  Kind kind = Kind::kNothing;
  const Image* image = nullptr;  // kImage, kNeedle
  int x = 0, y = 0;              // kImage: the top-left; kNeedle: where the pivot lands
  int pivotX = 0, pivotY = 0;    // kNeedle: the pivot in the bitmap
  double degrees = 0;            // kNeedle: the clockwise turn
  TextBox box;                   // kText
  std::string text;              // kText
  Rect extent;                   // every pixel it may touch
  bool operator==(const ElementLook&) const = default;
};

struct GaugeScene {
  int width = 0, height = 0;  // the root background's size: the picture's
  bool hidden = false;        // the root hidden by a failure: background colour only
  const Image* background = nullptr;
  int backgroundX = 0, backgroundY = 0;
  std::vector<const gauge::ElementHeader*> elements;
  std::vector<ElementLook> looks;  // one per element, in drawing order
};

// The gauge's scene as its elements stand now.
GaugeScene SceneOf(const Gauge& gauge);

// Draws the scene's pixels inside `clip` onto a canvas of the scene's size;
// `background` (0xAARRGGBB) lies behind the transparent pixels.
void DrawScene(const GaugeScene& scene, Image& canvas, Rect clip, std::uint32_t background);

// A gauge's last picture, brought up to date by drawing again only the
// rectangles where an element's look changed (its old and its new extent).
class GaugePicture {
 public:
  explicit GaugePicture(std::uint32_t background) : background_(background) {}
  // Brings the picture up to the gauge as it stands; returns the rectangles
  // drawn again (gauge pixels, the whole picture the first time), which may
  // hold pixels that came out as they were.
  const std::vector<Rect>& Update(const Gauge& gauge);
  const Image& image() const { return image_; }
  // The rectangles the last Update drew again.
  const std::vector<Rect>& drawn() const { return drawn_; }

 private:
  std::uint32_t background_;
  GaugeScene scene_;
  Image image_;
  std::vector<Rect> drawn_;
};

// Adds `r` to a list of rectangles, joined with every one it touches, so that
// the list stays a few disjoint boxes; past `limit` boxes, one box of all.
void AddRect(std::vector<Rect>& rects, Rect r, std::size_t limit = 16);

}  // namespace panelhost

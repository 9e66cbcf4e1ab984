// A gauge's elements as looks, drawn whole or by rectangles.
#include "host/draw/scene.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

namespace {

// Records a plain image drawn at (x, y); its extent comes from ImageExtent, so DrawScene can skip
// it when the extent misses the clip and Update can repaint both its old and its new place.
ElementLook ImageLook(const Image& image, int x, int y) {
  ElementLook look;
  look.kind = ElementLook::Kind::kImage;
  look.image = &image;
  look.x = x;
  look.y = y;
  look.extent = ImageExtent(image, x, y);
  return look;
}

// Version 610 and version 700 needle elements lay out their calibration table differently, so the
// header is cast to whichever layout the gauge's version names before the points and their count
// are read.
ElementLook NeedleLook(const Gauge& g, const gauge::ElementHeader* e, double value) {
  const bool v610 = g.header()->version == gauge::kGaugeVersion610;
  const gauge::NeedleCalibrationPoint* points =
      v610 ? reinterpret_cast<const gauge::NeedleElement610*>(e)->calibration
           : reinterpret_cast<const gauge::NeedleElement700*>(e)->calibration;
  const int count = v610 ? reinterpret_cast<const gauge::NeedleElement610*>(e)->calibrationCount
                         : reinterpret_cast<const gauge::NeedleElement700*>(e)->calibrationCount;
  ElementLook look;
  look.image = &g.module().DecodedBitmap(e->bitmapId).image;
  // The bitmap points right (bearing 90) when unturned.
  look.degrees = NeedleBearing(points, count, e->x, e->y, value) - 90.0;
  if (!std::isfinite(look.degrees)) return {};  // a turn by nothing draws nothing
  look.kind = ElementLook::Kind::kNeedle;
  look.x = e->x;
  look.y = e->y;
  look.pivotX = e->pivotX;
  look.pivotY = e->pivotY;
  // The extent is that of the turned bitmap, so a needle that swings between frames marks both the
  // pixels it leaves and the pixels it reaches.
  look.extent = RotatedExtent(*look.image, look.pivotX, look.pivotY, look.x, look.y, look.degrees);
  return look;
}

// Elements hidden by a failure, and kinds not listed here, get a default kNothing look; they still
// fill their slot, keeping looks aligned one to one with the scene's elements.
ElementLook Look(const Gauge& g, const gauge::ElementHeader* e) {
  const Module& module = g.module();
  if (FailureBound(g.host(), *e, kFailureHide)) return {};
  const ElementState& state = g.State(e);
  switch (e->kind) {
    case gauge::kStaticImage:
      return ImageLook(module.DecodedBitmap(e->bitmapId).image, e->x, e->y);
    case gauge::kNeedle:
      return NeedleLook(g, e, state.value);
    case gauge::kString: {
      const auto& s = *reinterpret_cast<const gauge::StringElement700*>(e);
      ElementLook look;
      look.kind = ElementLook::Kind::kText;
      // The element's colour is a Windows 0x00BBGGRR value.
      const std::uint32_t c = s.textColour;
      // Swaps the red and blue bytes and forces full alpha, e.g. 0x000000FF (red as BBGGRR)
      // becomes 0xFFFF0000.
      look.box = {s.header.x, s.header.y, s.boxWidth, s.boxHeight,
                  0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF)};
      look.text = g.Text(e);
      look.extent = TextExtent(look.box, look.text);
      return look;
    }
    case gauge::kIcon: {
      const auto& icon = *reinterpret_cast<const gauge::IconElement700*>(e);
      // An icon whose state was never updated shows bitmap 0; otherwise IconIndex picks an offset
      // into consecutive bitmap ids starting at bitmapId, and -1 draws nothing.
      const int index = state.updated ? IconIndex(icon, state.value) : 0;
      if (index < 0) return {};
      return ImageLook(module.DecodedBitmap(e->bitmapId + static_cast<std::uint32_t>(index)).image,
                       e->x, e->y);
    }
    case gauge::kSlider: {
      const auto& slider = *reinterpret_cast<const gauge::SliderElement700*>(e);
      // The offset is clamped to ±1e4 pixels and a non-finite product counts as 0, keeping lround
      // and the int sum in range; e.g. yScale 0.5 and value 7 give 3.5, rounded away from zero to
      // 4.
      const double dy = slider.yScale * state.value;
      const int y =
          e->y + static_cast<int>(std::lround(std::isfinite(dy) ? std::clamp(dy, -1e4, 1e4) : 0.0));
      return ImageLook(module.DecodedBitmap(e->bitmapId).image, e->x, y);
    }
    default:
      return {};
  }
}

// Expects `area` to lie inside the canvas; both callers have already intersected it with the
// canvas bounds.
void Fill(Image& canvas, Rect area, std::uint32_t colour) {
  for (int y = area.y0; y < area.y1; ++y) {
    auto row = canvas.pixels.begin() + static_cast<std::ptrdiff_t>(y) * canvas.width;
    std::fill(row + area.x0, row + area.x1, colour);
  }
}

// Whether everything but the elements' looks is the same in both.
bool SameFrame(const GaugeScene& a, const GaugeScene& b) {
  // Comparing the element pointers too means any change in the list of children forces a full
  // redraw, and it guarantees that both scenes' looks line up index by index.
  return a.width == b.width && a.height == b.height && a.hidden == b.hidden &&
         a.background == b.background && a.backgroundX == b.backgroundX &&
         a.backgroundY == b.backgroundY && a.elements == b.elements;
}

}  // namespace

// The background bitmap sizes the picture even for a hidden gauge, which is then left with no
// elements or looks.
GaugeScene SceneOf(const Gauge& g) {
  const gauge::ElementHeader* root = g.root();
  GaugeScene scene;
  scene.background = &g.module().DecodedBitmap(root->bitmapId).image;
  scene.width = scene.background->width;
  scene.height = scene.background->height;
  // A hidden root hides the whole gauge.
  scene.hidden = FailureBound(g.host(), *root, kFailureHide);
  if (scene.hidden) return scene;
  scene.backgroundX = root->x;
  scene.backgroundY = root->y;
  const std::vector<gauge::ElementHeader*> children = g.Children();
  scene.elements.assign(children.begin(), children.end());
  scene.looks.reserve(children.size());
  for (const gauge::ElementHeader* e : children) scene.looks.push_back(Look(g, e));
  return scene;
}

void DrawScene(const GaugeScene& scene, Image& canvas, Rect clip, std::uint32_t background) {
  // Clipping to the canvas first keeps every row and column written below inside the pixel buffer.
  const Rect area = clip.Intersect({0, 0, canvas.width, canvas.height});
  if (area.empty()) return;
  if (scene.hidden) {
    Fill(canvas, area, background);
    return;
  }
  // The fast path reads background rows with the canvas's coordinates, which holds because the
  // scene, and so the canvas, has the background's size; a pixel with any nonzero alpha is copied
  // unchanged.
  if (scene.backgroundX == 0 && scene.backgroundY == 0) {
    // The background covers the canvas exactly: its pixels, with the
    // background colour for the transparent ones, in one pass.
    const Image& back = *scene.background;
    for (int y = area.y0; y < area.y1; ++y) {
      const std::uint32_t* from = &back.pixels[static_cast<std::size_t>(y) * back.width];
      std::uint32_t* to = &canvas.pixels[static_cast<std::size_t>(y) * canvas.width];
      for (int x = area.x0; x < area.x1; ++x) to[x] = (from[x] >> 24) != 0 ? from[x] : background;
    }
  } else {
    Fill(canvas, area, background);
    DrawImage(canvas, *scene.background, scene.backgroundX, scene.backgroundY, area);
  }
  // Looks are drawn in list order, so later elements cover earlier ones; a look whose extent
  // misses the area is skipped without drawing.
  for (const ElementLook& look : scene.looks) {
    if (look.extent.Intersect(area).empty()) continue;
    switch (look.kind) {
      case ElementLook::Kind::kImage:
        DrawImage(canvas, *look.image, look.x, look.y, area);
        break;
      case ElementLook::Kind::kNeedle:
        DrawRotated(canvas, *look.image, look.pivotX, look.pivotY, look.x, look.y, look.degrees,
                    area);
        break;
      case ElementLook::Kind::kText:
        DrawText(canvas, look.box, look.text, area);
        break;
      case ElementLook::Kind::kNothing:
        break;
    }
  }
}

// The canvas needs no clearing: the hidden fill, the fast background pass and the fallback fill
// each cover every pixel of the clipped area.
Image RenderGauge(const Gauge& gauge, std::uint32_t background) {
  const GaugeScene scene = SceneOf(gauge);
  Image canvas;
  canvas.width = scene.width;
  canvas.height = scene.height;
  canvas.pixels.resize(static_cast<std::size_t>(canvas.width) * canvas.height);
  DrawScene(scene, canvas, kEverywhere, background);
  return canvas;
}

// Example: with boxes covering x 0..10 and x 20..30 on the same rows, adding x 8..22 joins the
// first box, then the restart lets the grown box x 0..22 join the second, leaving a single box.
void AddRect(std::vector<Rect>& rects, Rect r, std::size_t limit) {
  if (r.empty()) return;
  for (auto it = rects.begin(); it != rects.end();) {
    if (it->Touches(r)) {
      r = r.Union(*it);
      rects.erase(it);
      it = rects.begin();  // the bigger box may touch one passed already
    } else {
      ++it;
    }
  }
  rects.push_back(r);
  if (rects.size() > limit) {
    Rect all;
    for (const Rect& q : rects) all = all.Union(q);
    rects.assign(1, all);
  }
}

// The first call, or any change outside the looks, repaints the whole picture; otherwise each
// changed look adds its old and new extents, clipped to the picture, and only those rectangles are
// drawn from the new scene, which then replaces the stored one.
const std::vector<Rect>& GaugePicture::Update(const Gauge& gauge) {
  GaugeScene now = SceneOf(gauge);
  drawn_.clear();
  const Rect whole{0, 0, now.width, now.height};
  if (image_.pixels.empty() || !SameFrame(now, scene_)) {
    image_.width = now.width;
    image_.height = now.height;
    image_.pixels.resize(static_cast<std::size_t>(now.width) * now.height);
    drawn_.push_back(whole);
  } else {
    for (std::size_t i = 0; i < now.looks.size(); ++i) {
      if (now.looks[i] == scene_.looks[i]) continue;
      AddRect(drawn_, scene_.looks[i].extent.Intersect(whole));
      AddRect(drawn_, now.looks[i].extent.Intersect(whole));
    }
  }
  for (const Rect& r : drawn_) DrawScene(now, image_, r, background_);
  scene_ = std::move(now);
  return drawn_;
}

}  // namespace panelhost

/*
 * Keeps a panel picture up to date by redrawing only the parts that changed. Each GaugePicture
 * redraws its own pixels and reports the gauge rectangles it drew. OnPanel maps those rectangles
 * onto the panel, and Recompose paints each one again from the background, the gauges and the
 * captions. Keep and ChangedSinceKept wrap every repaint so that only pixels that really differ
 * are reported. UpdateWhole takes the other route: it copies each gauge's place from a full
 * Panel::Render and compares it the same way. Update must be called before image() holds any
 * pixels.
 */
#include "host/play/panel_picture.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

PanelPicture::PanelPicture(const Panel& panel, Redraw redraw)
    : panel_(panel), redraw_(redraw), gauges_(panel.gaugeCount(), GaugePicture(0x00000000)) {
  const Scenario& scenario = panel.scenario();
  for (std::size_t i = 0; i < panel.gaugeCount(); ++i) {
    const ScenarioGauge& g = scenario.gauges[i];
    placed_.push_back({g.x, g.y, g.x + panel.GaugeWidth(i), g.y + panel.GaugeHeight(i)});
  }
}

Rect PanelPicture::OnPanel(std::size_t index, Rect r) const {
  const ScenarioGauge& g = panel_.scenario().gauges[index];
  // At scale 1 a gauge pixel maps to exactly one panel pixel, so an offset is enough.
  if (g.scale == 1.0) return {g.x + r.x0, g.y + r.y0, g.x + r.x1, g.y + r.y1};
  // A panel pixel averages the gauge pixels it covers: those of column d lie
  // within [d / scale, (d + 1) / scale], so the columns that reach into
  // [x0, x1) lie within [x0 * scale - 1, x1 * scale + 1).
  const Rect spread{static_cast<int>(std::floor(r.x0 * g.scale)) - 1,
                    static_cast<int>(std::floor(r.y0 * g.scale)) - 1,
                    static_cast<int>(std::ceil(r.x1 * g.scale)) + 1,
                    static_cast<int>(std::ceil(r.y1 * g.scale)) + 1};
  // Clipping to the gauge's placed rectangle keeps the one-pixel margin from reaching past the
  // gauge. For example, r.x0 = 10, r.x1 = 20 at scale 0.5 spreads to columns 4 to 11, which are
  // then offset by g.x.
  return Rect{g.x + spread.x0, g.y + spread.y0, g.x + spread.x1, g.y + spread.y1}.Intersect(
      placed_[index]);
}

// before_ holds the area row after row with a stride of the area's width, which is the layout
// ChangedSinceKept reads. The area must lie inside image_.
void PanelPicture::Keep(Rect area) {
  const auto width = static_cast<std::size_t>(area.width());
  before_.resize(width * static_cast<std::size_t>(area.height()));
  for (int y = area.y0; y < area.y1; ++y) {
    const auto row = image_.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image_.width;
    std::copy(row + area.x0, row + area.x1, before_.begin() + (y - area.y0) * width);
  }
}

Rect PanelPicture::ChangedSinceKept(Rect area) const {
  const auto width = static_cast<std::size_t>(area.width());
  // The box starts inverted, with the low corner at the area's far end, so the first differing
  // pixel sets all four edges. If nothing differs it stays empty and is returned as Rect{}.
  Rect changed{area.x1, area.y1, area.x0, area.y0};
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint32_t* now = &image_.pixels[static_cast<std::size_t>(y) * image_.width];
    const std::uint32_t* was = &before_[(y - area.y0) * width];
    for (int x = area.x0; x < area.x1; ++x) {
      if (now[x] == was[x - area.x0]) continue;
      // A single changed pixel at (5, 7) gives {5, 7, 6, 8}.
      changed = {std::min(changed.x0, x), std::min(changed.y0, y), std::max(changed.x1, x + 1),
                 std::max(changed.y1, y + 1)};
    }
  }
  return changed.empty() ? Rect{} : changed;
}

Rect PanelPicture::Recompose(Rect area) {
  const Scenario& scenario = panel_.scenario();
  // The old pixels have to be saved before the fill overwrites them, or the comparison would be
  // made against the background.
  Keep(area);
  for (int y = area.y0; y < area.y1; ++y) {
    const auto row = image_.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image_.width;
    std::fill(row + area.x0, row + area.x1, scenario.background);
  }
  // Gauges are composited in index order over the background, so where two gauges overlap the
  // later one ends up on top.
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    if (placed_[i].Intersect(area).empty()) continue;
    const ScenarioGauge& g = scenario.gauges[i];
    Composite(image_, gauges_[i].image(), g.x, g.y, g.scale, area);
  }
  // Captions are drawn after the gauges, so they stay on top within the area.
  DrawCaptions(
      image_, scenario,
      [this](std::size_t i) { return std::make_pair(placed_[i].width(), placed_[i].height()); },
      area);
  return ChangedSinceKept(area);
}

void PanelPicture::UpdateWhole() {
  const Rect panel{0, 0, panel_.scenario().width, panel_.scenario().height};
  // The whole panel is rendered on every call, even when only one gauge moved.
  Image whole = panel_.Render();
  // The first picture is taken whole and reported as a single kWholePanel change.
  if (image_.pixels.empty()) {
    image_ = std::move(whole);
    changes_.push_back({Change::kWholePanel, panel});
    return;
  }
  // Each gauge's place compared (a caption's change is not looked for: they
  // never change).
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    // Only the part of the gauge's place that lies on the panel is copied and compared.
    const Rect area = placed_[i].Intersect(panel);
    if (area.empty()) continue;
    Keep(area);
    for (int y = area.y0; y < area.y1; ++y) {
      const auto from = whole.pixels.begin() + static_cast<std::ptrdiff_t>(y) * whole.width;
      std::copy(from + area.x0, from + area.x1,
                image_.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image_.width + area.x0);
    }
    // A gauge whose pixels came out the same adds no change.
    if (const Rect changed = ChangedSinceKept(area); !changed.empty())
      changes_.push_back({i, changed});
  }
}

const std::vector<PanelPicture::Change>& PanelPicture::Update() {
  // The returned vector is reused, so it stays valid only until the next call.
  changes_.clear();
  if (redraw_ == Redraw::kWhole) {
    UpdateWhole();
    return changes_;
  }
  const Rect panel{0, 0, panel_.scenario().width, panel_.scenario().height};
  if (image_.pixels.empty()) {
    // Before composing the first picture, every gauge must have drawn once.
    for (std::size_t i = 0; i < gauges_.size(); ++i) gauges_[i].Update(panel_.gauge(i));
    image_ = ComposePanel(
        panel_.scenario(), [this](std::size_t i) { return gauges_[i].image(); },
        [this](std::size_t i) { return std::make_pair(placed_[i].width(), placed_[i].height()); });
    changes_.push_back({Change::kWholePanel, panel});
    return changes_;
  }
  // Every gauge's picture first, so that each area is composited once from
  // the gauges as they now stand.
  for (std::size_t i = 0; i < gauges_.size(); ++i) gauges_[i].Update(panel_.gauge(i));
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    // Each rectangle a gauge drew is recomposed on its own. If an overlapping rectangle was
    // already recomposed with the same result, it finds no differing pixels and adds nothing.
    for (const Rect& r : gauges_[i].drawn()) {
      const Rect area = OnPanel(i, r).Intersect(panel);
      if (area.empty()) continue;
      const Rect changed = Recompose(area);
      if (!changed.empty()) changes_.push_back({i, changed});
    }
  }
  return changes_;
}

}  // namespace panelhost

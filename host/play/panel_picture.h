// The panel's picture kept up to date from frame to frame: each gauge's
// picture drawn again only where its elements changed, and the panel
// composited again only there. The pixels are those Panel::Render draws
// whole; `run`'s captures and animation and the live panel's frames come
// from here.
#pragma once

#include <cstddef>
#include <vector>

#include "host/draw/rect.h"
#include "host/draw/scene.h"
#include "host/play/panel.h"

namespace panelhost {

class PanelPicture {
 public:
  // kChanged draws only where the gauges changed; kWhole draws the whole
  // panel every time and finds the changes by comparing each gauge's place,
  // as a yardstick for the benchmarks and the tests (same pixels, more work).
  enum class Redraw { kChanged, kWhole };
  explicit PanelPicture(const Panel& panel, Redraw redraw = Redraw::kChanged);

  // A rectangle of the panel whose pixels changed, and the gauge whose
  // change it is (kWholePanel for the first picture).
  struct Change {
    static constexpr std::size_t kWholePanel = static_cast<std::size_t>(-1);
    std::size_t gauge = kWholePanel;
    Rect rect;
  };
  // Brings the picture up to the panel as it stands. Returns the rectangles
  // whose pixels changed, each as tight as the changed pixels; the whole
  // panel the first time; none when nothing changed.
  const std::vector<Change>& Update();
  const Image& image() const { return image_; }

 private:
  // Where gauge pixels `r` of gauge `index` land on the panel, at least.
  Rect OnPanel(std::size_t index, Rect r) const;
  // Composites `area` again; returns the box of its pixels that changed.
  Rect Recompose(Rect area);
  // Saves the pixels of `area` before they are drawn over.
  void Keep(Rect area);
  // The box of the pixels of `area` that differ from those kept.
  Rect ChangedSinceKept(Rect area) const;
  void UpdateWhole();

  const Panel& panel_;
  Redraw redraw_;
  std::vector<GaugePicture> gauges_;
  std::vector<Rect> placed_;  // each gauge's drawn rectangle on the panel
  Image image_;
  std::vector<std::uint32_t> before_;
  std::vector<Change> changes_;
};

}  // namespace panelhost

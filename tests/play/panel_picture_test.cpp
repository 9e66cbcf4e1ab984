// The panel drawn incrementally (PanelPicture) against the panel drawn whole
// (Panel::Render): the same pixels, frame after frame, and the changed
// rectangles it reports are all a page needs to keep its copy the same too.
#include "host/play/panel_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/core/files.h"
#include "host/formats/scenario.h"
#include "host/play/panel.h"
#include "tests/support.h"

namespace {

using panelhost::Image;
using panelhost::PanelPicture;

// "" when the two are the same, else where they first differ.
std::string FirstDifference(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + ", want " +
           std::to_string(want.width) + " x " + std::to_string(want.height);
  }
  int count = 0;
  std::string first;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (got.at(x, y) == want.at(x, y)) continue;
      if (count++ == 0) {
        char at[96];
        std::snprintf(at, sizeof at, "(%d,%d) is %08X, drawn whole %08X", x, y, got.at(x, y),
                      want.at(x, y));
        first = at;
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ, first " + first;
}

// What following a panel cost: ticks, pictures compared, pixels sent.
struct Followed {
  int compared = 0;
  double sentPixels = 0;   // in the changed rectangles, all ticks
  double wholePixels = 0;  // the whole panel, all ticks
};

// Plays `ticks` ticks of `panel`, bringing `picture` up to date after each,
// and keeps a page's copy: the first picture whole, then only the changed
// rectangles copied out of the picture. Every `every` ticks (and at the end)
// both must equal the panel drawn whole; stops at the first difference.
Followed Follow(panelhost::Panel& panel, PanelPicture& picture, int ticks, int every) {
  Followed f;
  Image page;
  for (int t = 0; t < ticks; ++t) {
    panel.Tick();
    for (const PanelPicture::Change& c : picture.Update()) {
      const Image& now = picture.image();
      if (c.gauge == PanelPicture::Change::kWholePanel) page = now;
      for (int y = c.rect.y0; y < c.rect.y1; ++y) {
        for (int x = c.rect.x0; x < c.rect.x1; ++x) page.at(x, y) = now.at(x, y);
      }
      f.sentPixels += c.rect.width() * c.rect.height();
    }
    f.wholePixels += static_cast<double>(page.width) * page.height;
    if (t % every != 0 && t != ticks - 1) continue;
    const Image whole = panel.Render();
    ++f.compared;
    const std::string picture_off = FirstDifference(picture.image(), whole);
    const std::string page_off = FirstDifference(page, whole);
    EXPECT_EQ(picture_off, "") << "the picture after tick " << t;
    EXPECT_EQ(page_off, "") << "the page's copy after tick " << t;
    if (!picture_off.empty() || !page_off.empty()) break;
  }
  return f;
}

// The default flight through all seven modules, every tick drawn
// incrementally and every fourth compared (the whole panel takes far longer
// to draw than a tick's change, which is the point).
TEST(PanelPicture, DefaultFlightMatchesTheWholePanelDrawing) {
  testsupport::TempDir dir;
  std::error_code ec;
  std::filesystem::copy(std::filesystem::path(PANEL_DIST_DIR) / "SOUND", dir.path() / "SOUND",
                        std::filesystem::copy_options::recursive, ec);
  const panelhost::WorkingFolder working(dir.path());
  const auto s =
      panelhost::LoadScenario(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn");
  panelhost::Panel panel(s, PANEL_DIST_DIR);
  PanelPicture picture(panel);
  const Followed f = Follow(panel, picture, s.Frames(), 4);
  EXPECT_GT(f.compared, s.Frames() / 4);
  // Most of a tick's panel is as it was: the rectangles sent hold a small
  // part of what whole frames would.
  EXPECT_LT(f.sentPixels, 0.1 * f.wholePixels);
}

// Hand-made cases on the test gauge (a needle, a text, an icon and a slider
// on a 120 x 80 background; a version-610 dial of 100 x 100 with a needle):
// scaled gauges overlapping one another, a needle sweeping across the panel's
// edge on a scaled gauge, a text shrinking to one digit, an icon hidden by its
// value and by a failure, a whole gauge hidden and shown again, a caption
// under an overlap. Every tick compared.
TEST(PanelPicture, HandMadeCasesMatchTheWholePanelDrawing) {
  const auto s = panelhost::ParseScenario(
      "panel 260 170 background 203040\n"
      "gauge a testgauge panel700 at 0 0 scale 0.7\n"
      "gauge b testgauge panel700 at 50 20\n"
      "gauge d testgauge dial610 at 30 50 scale 1.3\n"
      "gauge e testgauge panel700 at 180 100 scale 1.5\n"
      "caption a overlapped\n"
      "duration 6\n"
      "table 500\n0 0\n6 720\nend\n"
      "table 501\n0 99999\n2 -9999\n3 1\n6 1\nend\n"
      "table 502\n0 0\n1 2\n2 -1\n3 1\n6 2\nend\n"
      "table 503\n0 0\n3 4\n6 -2\nend\n"
      "table 600\n0 0\n6 300\nend\n"
      "fail 1.5 6 on\nfail 2.5 6 off\n"
      "fail 4 8 on\nfail 4.5 8 off\n",
      "cases.scn");
  for (const auto redraw : {PanelPicture::Redraw::kChanged, PanelPicture::Redraw::kWhole}) {
    SCOPED_TRACE(redraw == PanelPicture::Redraw::kWhole ? "drawn whole" : "drawn where changed");
    panelhost::Panel panel(s, std::string(PANEL_DIST_DIR) + "/tests");
    PanelPicture picture(panel, redraw);
    Follow(panel, picture, s.Frames(), 1);
  }
}

// A frame in which nothing moved changes nothing, and a change is reported as
// tight as the pixels that changed, against the gauge that made it.
TEST(PanelPicture, NothingMovedNothingSentAndAChangeIsTight) {
  const auto s = panelhost::ParseScenario(
      "panel 300 100\n"
      "gauge p testgauge panel700 at 0 0\n"
      "gauge d testgauge dial610 at 150 0\n"
      "duration 1\n",
      "still.scn");
  panelhost::Panel panel(s, std::string(PANEL_DIST_DIR) + "/tests");
  PanelPicture picture(panel);
  panel.Tick();
  ASSERT_EQ(picture.Update().size(), 1u) << "the first picture is the whole panel";
  panel.Tick();
  EXPECT_TRUE(picture.Update().empty());
  panel.Redraw();
  EXPECT_TRUE(picture.Update().empty());

  // The dial's needle (pivot at 50,50, 40 pixels long) turns: one change,
  // within the dial, no wider than the needle's two places.
  panel.Hold({false, 600}, 50);
  panel.Redraw();
  const auto& changes = picture.Update();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].gauge, 1u);
  const panelhost::Rect r = changes[0].rect;
  EXPECT_GE(r.x0, 150);
  EXPECT_LE(r.x1, 250);
  EXPECT_LE(r.width() * r.height(), 84 * 84);
  EXPECT_EQ(FirstDifference(picture.image(), panel.Render()), "");
}

}  // namespace

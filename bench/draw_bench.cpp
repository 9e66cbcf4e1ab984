// Drawing the live panel tick by tick, both ways, in one run: the default
// flight played in full, and after every tick the panel's picture brought up
// to date where the gauges changed (PanelPicture, as `serve` and `run` draw)
// and, on every fourth tick, the whole panel drawn (Panel::Render) and the
// whole-panel yardstick (PanelPicture drawing whole and comparing, as
// `serve --redraw whole` does). Each is timed in the CPU time of this
// thread, with the PNG encoding of the changed rectangles the live panel
// sends, and reported per tick: median (a typical tick), mean and 95th
// percentile, and as a ratio to the whole drawing.
//
//   draw_bench [--summary FILE.md] [--ticks N]
//
// Exits with status 2 when a target is missed: a typical tick drawn where it
// changed in under 0.5 ms, the whole panel in under 3 ms.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_stats.h"
#include "host/core/files.h"
#include "host/formats/scenario.h"
#include "host/play/panel.h"
#include "host/play/panel_picture.h"
#include "host/serve/png.h"

namespace {

namespace fs = std::filesystem;
using panelhost::PanelPicture;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Milliseconds per tick of one way of drawing.
struct Times {
  std::vector<double> ms;
  void Add(double seconds) { ms.push_back(seconds * 1e3); }
  double Median() const { return bench::Percentile(ms, 0.5); }
  double P95() const { return bench::Percentile(ms, 0.95); }
  double Mean() const {
    double sum = 0;
    for (const double m : ms) sum += m;
    return ms.empty() ? 0 : sum / static_cast<double>(ms.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string summary;
  int ticks = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--summary") == 0 && i + 1 < argc) {
      summary = fs::absolute(argv[++i]).string();
    } else if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
      ticks = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: draw_bench [--summary FILE.md] [--ticks N]\n");
      return 1;
    }
  }
  char pattern[] = "/tmp/draw_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path folder = pattern;
  std::error_code ec;
  fs::copy(fs::path(PANEL_DIST_DIR) / "SOUND", folder / "SOUND", fs::copy_options::recursive, ec);
  Times changed, changedPng, whole, wholeYardstick;
  double changedBytes = 0;
  {
    const panelhost::WorkingFolder working(folder);
    const panelhost::Scenario flight =
        panelhost::LoadScenario(std::string(PANEL_SOURCE_DIR) + "/scenarios/default_flight.scn");
    panelhost::Panel panel(flight, PANEL_DIST_DIR);
    PanelPicture picture(panel);
    PanelPicture yardstick(panel, PanelPicture::Redraw::kWhole);
    const int frames = ticks > 0 ? std::min(ticks, flight.Frames()) : flight.Frames();
    for (int t = 0; t < frames; ++t) {
      panel.Tick();
      double start = ThreadSeconds();
      const auto& changes = picture.Update();
      changed.Add(ThreadSeconds() - start);
      start = ThreadSeconds();
      for (const PanelPicture::Change& c : changes) {
        changedBytes +=
            static_cast<double>(panelhost::serve::EncodePng(picture.image(), c.rect.x0, c.rect.y0,
                                                            c.rect.width(), c.rect.height())
                                    .size());
      }
      changedPng.Add(ThreadSeconds() - start + changed.ms.back() / 1e3);
      if (t % 4 != 0) continue;
      start = ThreadSeconds();
      const panelhost::Image image = panel.Render();
      whole.Add(ThreadSeconds() - start);
      if (image.pixels.empty()) return 1;
      start = ThreadSeconds();
      yardstick.Update();
      wholeYardstick.Add(ThreadSeconds() - start);
    }
  }
  fs::remove_all(folder, ec);
  char text[2048];
  std::snprintf(
      text, sizeof text,
      "| the default flight drawn tick by tick (%zu ticks; whole drawings every 4th) | median "
      "(ms) | mean (ms) | 95th pct (ms) | median / whole |\n|---|---:|---:|---:|---:|\n"
      "| drawn where the gauges changed | %.3f | %.3f | %.3f | %.3f |\n"
      "| the same with its changed rectangles encoded as PNG | %.3f | %.3f | %.3f | %.3f |\n"
      "| the whole panel drawn (Panel::Render) | %.3f | %.3f | %.3f | 1 |\n"
      "| drawn whole and compared (serve --redraw whole) | %.3f | %.3f | %.3f | %.3f |\n"
      "\nPNG bytes a tick sends, drawn where changed: %.0f on average.\n",
      changed.ms.size(), changed.Median(), changed.Mean(), changed.P95(),
      changed.Median() / whole.Median(), changedPng.Median(), changedPng.Mean(), changedPng.P95(),
      changedPng.Median() / whole.Median(), whole.Median(), whole.Mean(), whole.P95(),
      wholeYardstick.Median(), wholeYardstick.Mean(), wholeYardstick.P95(),
      wholeYardstick.Median() / whole.Median(),
      changedBytes / static_cast<double>(changed.ms.size()));
  std::string targets = "\n| target | figure | met |\n|---|---|---|\n";
  const bool tickMet = changed.Median() < 0.5;
  const bool wholeMet = whole.Median() < 3.0;
  char row[512];
  std::snprintf(
      row, sizeof row,
      "| a typical tick drawn where it changed in under 0.5 ms | %.3f ms (%.1f%% of "
      "the whole panel's) | %s |\n| the whole panel drawn in under 3 ms | %.2f ms | %s |\n",
      changed.Median(), 100 * changed.Median() / whole.Median(), tickMet ? "yes" : "**no**",
      whole.Median(), wholeMet ? "yes" : "**no**");
  targets += row;
  std::printf("%s%s", text, targets.c_str());
  if (!summary.empty()) std::ofstream(summary) << text << targets;
  return tickMet && wholeMet ? 0 : 2;
}

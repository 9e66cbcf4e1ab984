// play/ (a scenario played; uses draw, formats and core): the one panel
// player. A panel of gauges from several modules on one host, played at 18
// ticks per second from a source of variables (the scenario's tables), with
// values held by hand on top, mouse events by panel pixel, and an observer
// told of each call into a module. `run` and the live panel both play it.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/engine_model.h"
#include "host/core/host.h"
#include "host/draw/rect.h"
#include "host/formats/scenario.h"
#include "host/play/variable_source.h"

namespace panelhost {

// The module file for a module name: MODULE_DIR/NAME.so (or .dll on Windows).
std::string ModuleFile(const std::string& moduleDir, const std::string& name);

// The height of a gauge's caption, drawn just under the gauge.
inline constexpr int kCaptionHeight = 11;

// Told before and after each call the panel makes into a module, so that a
// crash or a hang can be reported with its place (the live panel's fault
// page). Called on the panel's thread.
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  // `gauge` is the scenario's id of the gauge, `call` what is called
  // ("install", "draw", "mouse handler at (10,10), event 0x20000000"...).
  virtual void Entering(const std::string& gauge, std::string_view call, int tick) = 0;
  virtual void Left() = 0;
};

class Panel {
 public:
  // Loads every module the scenario names from `moduleDir`, attaches them to
  // the host and installs and initializes every gauge, with the source's
  // values at 0 s (default: the scenario's tables). Throws Error naming the
  // scenario line of a gauge that cannot be found. `observer`, when given,
  // is told of every call into a module from here on, construction included.
  Panel(const Scenario& scenario, const std::string& moduleDir, CallObserver* observer = nullptr,
        std::unique_ptr<VariableSource> source = nullptr);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // One tick: the tick counter, the source's variables (the held values on
  // top), failures and clicks due by now, then a frame of every gauge in
  // panel order, then the engine model (the held values stand after it too).
  void Tick();
  int tick() const { return tick_; }
  double time() const { return static_cast<double>(tick_) / kTicksPerSecond; }
  // A frame of every gauge without time passing, the held values applied:
  // what a paused panel shows after a value was held or a failure switched.
  void Redraw();

  // The whole panel as it stands, gauges drawn at their scale.
  Image Render() const;

  // Holds a variable or word at a value over the source's until released.
  void Hold(VariableKey key, double value);
  void Release(VariableKey key);
  const std::map<VariableKey, double>& holds() const { return holds_; }

  // The gauge under panel pixel (x, y), the last drawn first, and the gauge
  // pixel there; nullopt outside every gauge.
  struct Spot {
    std::size_t gauge = 0;
    int x = 0, y = 0;
  };
  std::optional<Spot> GaugeAt(int x, int y) const;
  // A mouse event at gauge pixel (x, y) of a gauge; whether a handler ran.
  bool Click(std::size_t gauge, int x, int y, std::uint32_t event);
  // The click area under gauge pixel (x, y), whatever its mask, or null;
  // `helpId` gets the help id of the parent area around it.
  const gauge::MouseArea* AreaAt(std::size_t gauge, int x, int y, std::uint32_t* helpId) const;

  Host& host() { return host_; }
  // "FILE:LINE: ..." for what the scenario asks that cannot be what it meant:
  // a gauge off the panel, a failure key no gauge is bound to, a click that
  // hit no click area. The first two are known once the panel is built.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Whether each click of the scenario (in its time order) hit a click area;
  // only clicks played so far are listed.
  const std::vector<bool>& clickHits() const { return clickHits_; }
  // A gauge's drawn size on the panel (its background at its scale).
  int GaugeWidth(std::size_t index) const;
  int GaugeHeight(std::size_t index) const;
  const EngineModel& engine() const { return engine_; }
  // The time of the tick in which the engine first ran, or -1 if it never has.
  double engineStartedAt() const { return engineStartedAt_; }
  Gauge& gauge(std::size_t index) { return *gauges_[index]; }
  const Gauge& gauge(std::size_t index) const { return *gauges_[index]; }
  const Scenario& scenario() const { return scenario_; }
  std::size_t gaugeCount() const { return gauges_.size(); }
  // Every failure key an element of the panel is bound to, in order, once.
  std::vector<std::uint32_t> FailureKeys() const;
  // The variables and words the source drives and those the gauges' code
  // looked up while installing and in the first frame (an element's own
  // sources are told by describe); the tick counter left out.
  std::vector<VariableKey> ReadKeys() const;

 private:
  void CheckLayout();
  void ApplyHolds();
  void Frames();
  // Notes the tokens the gauges' code looked up so far and stops tracing.
  void CollectLookups();
  // Tells the observer of a call for its lifetime.
  class Announce;

  const Scenario& scenario_;
  CallObserver* observer_;
  std::unique_ptr<VariableSource> source_;
  Host host_;
  EngineModel engine_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::unique_ptr<Gauge>> gauges_;
  int tick_ = 0;
  std::vector<std::string> warnings_;
  std::vector<bool> clickHits_;
  std::vector<std::pair<int, int>> sizes_;  // drawn size of each gauge at scale 1
  std::map<VariableKey, double> holds_;
  std::vector<VariableKey> looked_;
  double engineStartedAt_ = -1;
  std::size_t nextClick_ = 0;
  std::size_t nextFailure_ = 0;
};

struct RunOptions {
  std::string outDir;     // where captures and the animation go (and the log)
  std::string moduleDir;  // where the modules are
  bool headless = false;  // draw nothing: no captures, no animation
  // Called after every tick with the fraction done (for a progress bar).
  std::function<void(double)> progress;
  // Set (by a signal handler) to stop the run: it throws Error "interrupted"
  // after removing its temporary animation frames.
  const volatile std::sig_atomic_t* interrupted = nullptr;
};

struct RunSummary {
  int frames = 0;
  std::vector<std::string> warnings;            // Panel::warnings() at the end of the run
  std::vector<bool> clickHits;                  // Panel::clickHits()
  std::vector<std::pair<int, int>> gaugeSizes;  // each gauge's drawn size on the panel
  double seconds = 0;
  std::size_t keyEvents = 0;
  std::size_t sounds = 0;
  std::size_t playsWithoutDevice = 0;  // plays that failed for want of an audio device
  double engineStartedAt = -1;         // simulated seconds; -1 when it never started
  bool engineRunningAtEnd = false;
  std::vector<std::string> captures;  // PNG files written, in time order
  std::string animation;              // the animated picture, or "" when none
  // Why the animation the scenario asked for is missing (img2webp absent or
  // failing), or "" when it was made or not asked for. Its frames are gone.
  std::string animationMissing;
  std::vector<double> captureTimes;   // simulated time of each capture, seconds
  std::vector<std::string> problems;  // what the host noticed while running
};

// The panel as the scenario lays it out: its background, each gauge's
// picture composited at its place and scale, and the captions under the
// gauges. `drawnSize` is a gauge's size on the panel (its background at its
// scale), which the caption is centred under.
Image ComposePanel(const Scenario& scenario, const std::function<Image(std::size_t)>& gaugeImage,
                   const std::function<std::pair<int, int>(std::size_t)>& drawnSize);

// The captions' pixels inside `clip`, drawn over what lies there.
void DrawCaptions(Image& canvas, const Scenario& scenario,
                  const std::function<std::pair<int, int>(std::size_t)>& drawnSize,
                  Rect clip = kEverywhere);

// Plays the scenario. The process's working folder is outDir while it runs,
// so a recorder's "data_log.txt" lands there; the module folder's SOUND/
// folder is copied there first so relative sound paths resolve.
RunSummary RunScenario(const Scenario& scenario, const RunOptions& options);

}  // namespace panelhost

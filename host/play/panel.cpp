/*
 * Plays a scenario's panel of gauges. Panel loads each named module once, builds one Gauge per
 * scenario entry, installs and initializes them over the source's starting values, and turns
 * layout and failure-key mismatches into warnings. Each Tick sets the tick counter, applies the
 * source's values and then the held ones, fires the failures and clicks that are due, runs a frame
 * of every gauge, and steps the engine model. Every call into a module sits inside an Announce, so
 * the observer can place a crash or a hang. ComposePanel and DrawCaptions lay out the picture, and
 * RunScenario drives a Panel for the scenario's frames, writing captures, animation frames and a
 * summary into the output folder.
 */
#include "host/play/panel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "host/core/child_process.h"
#include "host/core/files.h"
#include "host/core/programs.h"
#include "host/core/walk.h"
#include "host/draw/render.h"
#include "host/play/panel_picture.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace panelhost {

namespace fs = std::filesystem;

std::string ModuleFile(const std::string& moduleDir, const std::string& name) {
#if defined(_WIN32)
  return (fs::path(moduleDir) / (name + ".dll")).string();
#else
  return (fs::path(moduleDir) / (name + ".so")).string();
#endif
}

// Tells the observer of a call for its lifetime.
class Panel::Announce {
 public:
  // `gauge` must be a valid scenario index, since its id is read here; during construction the
  // tick reported is 0.
  Announce(const Panel& panel, std::size_t gauge, std::string_view call)
      : observer_(panel.observer_) {
    if (observer_ != nullptr)
      observer_->Entering(panel.scenario_.gauges[gauge].id, call, panel.tick_);
  }
  // Runs on unwinding too, so each Entering is matched by exactly one Left even when the call
  // throws.
  ~Announce() {
    if (observer_ != nullptr) observer_->Left();
  }
  // A copy would report Left twice for one Entering.
  Announce(const Announce&) = delete;
  Announce& operator=(const Announce&) = delete;

 private:
  CallObserver* observer_;
};

Panel::Panel(const Scenario& scenario, const std::string& moduleDir, CallObserver* observer,
             std::unique_ptr<VariableSource> source)
    : scenario_(scenario),
      observer_(observer),
      source_(source ? std::move(source) : std::make_unique<ScenarioTables>(scenario)),
      engine_(host_) {
  // With the engine model, key events go to it; otherwise they are handed to the source.
  if (source_->RunsEngineModel()) {
    engine_.Install();
  } else {
    host_.SetKeyEventHandler([this](Host&, const KeyEvent& e) { source_->OnKeyEvent(e); });
  }
  // `names[k]` is the module of `modules_[k]`, so a module named by several gauges loads once:
  // gauges from A, B, A give modules_ {A, B}, and the third gauge uses index 0.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < scenario.gauges.size(); ++i) {
    const ScenarioGauge& g = scenario.gauges[i];
    auto it = std::find(names.begin(), names.end(), g.module);
    // When the module is new, this index is names.size() and is replaced at the end of the block.
    std::size_t index = static_cast<std::size_t>(it - names.begin());
    if (it == names.end()) {
      const std::string file = ModuleFile(moduleDir, g.module);
      {
        // In its own scope, so the loading call is left before the init hook is announced.
        const Announce call(*this, i, "loading its module");
        try {
          modules_.push_back(Module::Load(file));
        } catch (const Error& e) {
          // Rethrown with the gauge's scenario file and line in front.
          throw Error(scenario.file + ":" + std::to_string(g.line) + ": " + e.what());
        }
      }
      const Announce call(*this, i, "the module's init hook");
      host_.Attach(*modules_.back());
      names.push_back(g.module);
      index = modules_.size() - 1;
    }
    gauge::GaugeHeaderBase* header = modules_[index]->FindGauge(g.gauge);
    // The error lists the module's gauge names, each quoted and separated by commas.
    if (header == nullptr) {
      std::string known;
      for (const gauge::GaugeHeaderBase* h : modules_[index]->gauges()) {
        known += (known.empty() ? "\"" : ", \"") + std::string(h->name) + "\"";
      }
      throw Error(scenario.file + ":" + std::to_string(g.line) + ": module " + g.module +
                  " has no gauge \"" + g.gauge + "\"; its gauges are " + known);
    }
    // gauges_[i] belongs to scenario gauge i; Announce, GaugeWidth, GaugeAt and Render rely on
    // that match.
    gauges_.push_back(std::make_unique<Gauge>(host_, *modules_[index], header));
  }
  // The source's starting values stand before the first routine runs.
  source_->Apply(host_, 0.0);
  // What the gauges' code looks up while installing and in the first frame
  // is noted (ReadKeys), then tracing stops.
  host_.SetTracing(true);
  // Each gauge is installed and then initialized before the next one is installed.
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    {
      const Announce call(*this, i, "install");
      gauges_[i]->Install();
    }
    const Announce call(*this, i, "initialize");
    gauges_[i]->Initialize();
  }
  // Reads each gauge's root element, so it comes after the install loop.
  CheckLayout();
}

// Fills sizes_ with one entry per gauge, in panel order, and adds warnings for gauges off the
// panel and for failure keys no element uses.
void Panel::CheckLayout() {
  std::vector<std::uint32_t> keys;
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    const gauge::ElementHeader* root = gauges_[i]->root();
    walk::CollectFailureKeys(root, keys);
    int w = 0, h = 0;
    // The root's background bitmap gives the size at scale 1; with no root, no bitmap, or a bitmap
    // that fails to decode, the size stays 0 x 0.
    if (root != nullptr && root->bitmapId != gauge::kNoBitmap) {
      try {
        const Bitmap& b = gauges_[i]->module().DecodedBitmap(root->bitmapId);
        w = b.image.width;
        h = b.image.height;
      } catch (const Error&) {
        // No background to draw: the gauge has no size to check.
      }
    }
    // Must be pushed before GaugeWidth(i) and GaugeHeight(i) below, which index sizes_.
    sizes_.emplace_back(w, h);
    const ScenarioGauge& g = scenario_.gauges[i];
    const int right = g.x + GaugeWidth(i);
    const int bottom = g.y + GaugeHeight(i);
    const std::string where = scenario_.file + ":" + std::to_string(g.line) + ": gauge \"" + g.id +
                              "\" (" + std::to_string(GaugeWidth(i)) + " x " +
                              std::to_string(GaugeHeight(i)) + " at " + std::to_string(g.x) + "," +
                              std::to_string(g.y) + ")";
    // A gauge with no size gets no edge warning.
    if (w == 0 || h == 0) continue;
    // Wholly outside the panel: for example, x = -100 with a drawn width of 80 gives right = -20.
    if (right <= 0 || bottom <= 0 || g.x >= scenario_.width || g.y >= scenario_.height) {
      warnings_.push_back(where + " lies off the " + std::to_string(scenario_.width) + " x " +
                          std::to_string(scenario_.height) + " panel: nothing of it shows");
    } else if (g.x < 0 || g.y < 0 || right > scenario_.width || bottom > scenario_.height) {
      warnings_.push_back(where + " reaches past the edge of the " +
                          std::to_string(scenario_.width) + " x " +
                          std::to_string(scenario_.height) + " panel: part of it is cut off");
    }
  }
  for (const ScenarioFailure& f : scenario_.failures) {
    if (std::find(keys.begin(), keys.end(), f.key) != keys.end()) continue;
    std::string known;
    // Sorted and deduplicated only once a key is found unbound, so the listed keys are ascending
    // and appear once each.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::uint32_t k : keys) known += (known.empty() ? "" : ", ") + std::to_string(k);
    warnings_.push_back(scenario_.file + ":" + std::to_string(f.line) + ": failure key " +
                        std::to_string(f.key) + " is bound to no element of this panel's gauges" +
                        (known.empty() ? " (they use none)" : " (they use " + known + ")"));
  }
}

int Panel::GaugeWidth(std::size_t index) const {
  // Rounded to the nearest pixel, halves away from zero: 101 wide at scale 0.5 gives 50.5, which
  // rounds to 51.
  return static_cast<int>(std::lround(sizes_[index].first * scenario_.gauges[index].scale));
}
int Panel::GaugeHeight(std::size_t index) const {
  return static_cast<int>(std::lround(sizes_[index].second * scenario_.gauges[index].scale));
}

Panel::~Panel() {
  // Kills run from the last gauge to the first, skipping any gauge not installed.
  for (std::size_t i = gauges_.size(); i-- > 0;) {
    if (!gauges_[i]->installed()) continue;
    const Announce call(*this, i, "kill");
    gauges_[i]->Kill();
  }
  gauges_.clear();
}

void Panel::ApplyHolds() {
  // Writes each held key over whatever the source or the engine model set.
  for (const auto& [key, value] : holds_) SetValue(host_, key, value);
}

void Panel::Tick() {
  // The time of this tick, taken before tick_ advances: tick 0 is 0 s.
  const double t = time();
  host_.SetVariable(1, static_cast<double>(tick_));
  // The source goes first, so held values override it.
  source_->Apply(host_, t);
  ApplyHolds();
  // Failures are consumed through a cursor in list order; all of them due by t fire in this tick,
  // so two at 0.03 s and 0.05 s both fire on tick 1 at 18 ticks per second.
  for (; nextFailure_ < scenario_.failures.size() && scenario_.failures[nextFailure_].time <= t;
       ++nextFailure_) {
    host_.SetFailure(scenario_.failures[nextFailure_].key, scenario_.failures[nextFailure_].active);
  }
  for (; nextClick_ < scenario_.clicks.size() && scenario_.clicks[nextClick_].time <= t;
       ++nextClick_) {
    const ScenarioClick& c = scenario_.clicks[nextClick_];
    // Goes through Click, so the observer is told of the mouse handler call.
    const bool hit =
        Click(c.gauge, c.x, c.y, c.held ? gauge::kMouseLeftHeld : gauge::kMouseLeftClick);
    // One entry per played click, in scenario order.
    clickHits_.push_back(hit);
    if (!hit) {
      char at[48];
      std::snprintf(at, sizeof at, "%g s", c.time);
      warnings_.push_back(scenario_.file + ":" + std::to_string(c.line) + ": click at " + at +
                          " on \"" + scenario_.gauges[c.gauge].id + "\" at (" +
                          std::to_string(c.x) + "," + std::to_string(c.y) + ") hit no click area" +
                          (c.held ? " that takes a held button" : ""));
    }
  }
  // Frames run after values, failures and clicks, so the gauges draw this tick's state.
  Frames();
  // The first frame's lookups are gathered and tracing stops; later ticks are not traced.
  if (tick_ == 0) CollectLookups();
  // The engine model advances one tick of simulated time, after the frame.
  if (source_->RunsEngineModel()) engine_.Step(1.0 / kTicksPerSecond);
  // A held value stands between ticks too: the engine model moved its
  // variables after the frame.
  ApplyHolds();
  // Recorded once, at the first tick after which the engine runs.
  if (engineStartedAt_ < 0 && engine_.running()) engineStartedAt_ = t;
  // Advanced last, so time() within this tick equals t.
  ++tick_;
}

// Does not set the tick counter, the source, failures or clicks, and does not step the engine.
void Panel::Redraw() {
  ApplyHolds();
  Frames();
}

// Gauges run in panel order, each finishing update, callback, generate and draw before the next
// starts; each step has its own scope, so the observer is left before the next step is announced.
void Panel::Frames() {
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    Gauge& g = *gauges_[i];
    {
      const Announce call(*this, i, "update (the value callbacks)");
      g.Update();
    }
    {
      const Announce call(*this, i, "gauge callback, service 6");
      g.Callback(gauge::kServiceUpdating);
    }
    {
      const Announce call(*this, i, "generate");
      g.Generate();
    }
    const Announce call(*this, i, "draw");
    g.Draw();
  }
}

void Panel::CollectLookups() {
  // Only two-argument lookups with a non-zero second argument count; that argument is kept as the
  // variable token, in first-seen order, without duplicates.
  for (const ServiceCall& call : host_.trace()) {
    if ((call.service == "LookupVariable" || call.service == "InitializeVariable") &&
        call.args.size() == 2 && call.args[1] != 0) {
      const VariableKey key{false, call.args[1]};
      if (std::find(looked_.begin(), looked_.end(), key) == looked_.end()) looked_.push_back(key);
    }
  }
  // Stopping and clearing the trace leaves looked_ as the only record from here on.
  host_.SetTracing(false);
  host_.ClearTrace();
}

void Panel::Hold(VariableKey key, double value) {
  // Applied at once, so a Redraw shows the value without waiting for a tick; holds_ reapplies it
  // on every tick.
  holds_[key] = value;
  SetValue(host_, key, value);
}

// The current value stays until the source's next Apply replaces it.
void Panel::Release(VariableKey key) { holds_.erase(key); }

std::optional<Panel::Spot> Panel::GaugeAt(int x, int y) const {
  // Searched from the last gauge back, so the one composited on top wins where gauges overlap.
  for (std::size_t i = gauges_.size(); i-- > 0;) {
    const ScenarioGauge& g = scenario_.gauges[i];
    if (x < g.x || y < g.y || x >= g.x + GaugeWidth(i) || y >= g.y + GaugeHeight(i)) continue;
    // Panel offset divided by scale and floored: a gauge at x 10 with scale 2 maps panel x 15 to
    // gauge x 2.
    return Spot{i, static_cast<int>(std::floor((x - g.x) / g.scale)),
                static_cast<int>(std::floor((y - g.y) / g.scale))};
  }
  return std::nullopt;
}

bool Panel::Click(std::size_t gauge, int x, int y, std::uint32_t event) {
  // With no observer, the message is not formatted.
  if (observer_ == nullptr) return gauges_[gauge]->Click(x, y, event);
  char what[96];
  std::snprintf(what, sizeof what, "mouse handler at (%d,%d), event 0x%08X", x, y, event);
  const Announce call(*this, gauge, what);
  return gauges_[gauge]->Click(x, y, event);
}

const gauge::MouseArea* Panel::AreaAt(std::size_t gauge, int x, int y,
                                      std::uint32_t* helpId) const {
  return walk::ClickAreaAt(gauges_[gauge]->ActiveMouseList(), x, y, 0, helpId);
}

std::vector<std::uint32_t> Panel::FailureKeys() const {
  std::vector<std::uint32_t> keys;
  for (const auto& g : gauges_) walk::CollectFailureKeys(g->root(), keys);
  return keys;
}

std::vector<VariableKey> Panel::ReadKeys() const {
  // A set, so the result is sorted and has no duplicates. The live trace is read too, because
  // before the first tick it still holds the lookups made during construction.
  std::set<VariableKey> keys(looked_.begin(), looked_.end());
  for (const ServiceCall& call : host_.trace()) {
    if ((call.service == "LookupVariable" || call.service == "InitializeVariable") &&
        call.args.size() == 2 && call.args[1] != 0) {
      keys.insert({false, call.args[1]});
    }
  }
  for (const VariableKey& k : source_->Keys()) keys.insert(k);
  keys.erase({false, 1});  // the tick counter, which the host drives
  return {keys.begin(), keys.end()};
}

Image ComposePanel(const Scenario& scenario, const std::function<Image(std::size_t)>& gaugeImage,
                   const std::function<std::pair<int, int>(std::size_t)>& drawnSize) {
  Image canvas;
  canvas.width = scenario.width;
  canvas.height = scenario.height;
  // The canvas starts filled with the scenario's background.
  canvas.pixels.assign(static_cast<std::size_t>(canvas.width * canvas.height), scenario.background);
  for (std::size_t i = 0; i < scenario.gauges.size(); ++i) {
    const ScenarioGauge& g = scenario.gauges[i];
    // Gauges are composited in scenario order, so later ones cover earlier ones; the captions are
    // drawn last, over both.
    Composite(canvas, gaugeImage(i), g.x, g.y, g.scale);
  }
  DrawCaptions(canvas, scenario, drawnSize);
  return canvas;
}

// Captions under their gauges, centred, one line of kCaptionHeight pixels.
void DrawCaptions(Image& canvas, const Scenario& scenario,
                  const std::function<std::pair<int, int>(std::size_t)>& drawnSize, Rect clip) {
  for (std::size_t i = 0; i < scenario.gauges.size(); ++i) {
    const ScenarioGauge& g = scenario.gauges[i];
    if (g.caption.empty()) continue;
    const auto [gaugeWidth, gaugeHeight] = drawnSize(i);
    // At least the gauge's width or one caption height per character: "N1" needs 22 when
    // kCaptionHeight is 11, so under a gauge 10 wide, left = x + 5 - 11 = x - 6.
    const int width = std::max(gaugeWidth, static_cast<int>(g.caption.size()) * kCaptionHeight);
    const int left = g.x + gaugeWidth / 2 - width / 2;
    // One pixel below the gauge's drawn bottom.
    const int top = g.y + gaugeHeight + 1;
    // The box with a caption's height to spare each way holds every glyph.
    const Rect near{left - kCaptionHeight, top - kCaptionHeight, left + width + kCaptionHeight,
                    top + 2 * kCaptionHeight};
    // Captions whose margin box misses the clip are skipped without drawing.
    if (near.Intersect(clip).empty()) continue;
    DrawLabel(canvas, g.caption, left, top, width, kCaptionHeight, 0xD0D4D8, clip);
  }
}

Image Panel::Render() const {
  return ComposePanel(
      scenario_, [this](std::size_t i) { return RenderGauge(*gauges_[i], 0x00000000); },
      [this](std::size_t i) { return std::make_pair(GaugeWidth(i), GaugeHeight(i)); });
}

namespace {

// Joins the frames (paths relative to the working folder) into an animated
// WebP with img2webp, `delayMs` apart, looping. Returns "" when done, else
// why not (img2webp missing or failing); the caller goes on without it.
std::string AssembleAnimation(const std::vector<std::string>& frames, int delayMs,
                              const std::string& out) {
  const auto img2webp = FindProgram("img2webp");
  if (!img2webp) return "img2webp is not installed (Debian package webp)";
  // img2webp writes to a temporary file, so `out` is replaced only by a successful run, through
  // the rename below.
  const std::string temp = out + ".tmp";
  // A relative path, which resolves in the working folder RunScenario sets.
  const std::string messages = "animation/img2webp.log";
  std::vector<std::string> argv = {
      img2webp->string(),     "-loop", "0", "-lossy", "-q", "80", "-m", "4", "-d",
      std::to_string(delayMs)};
  argv.insert(argv.end(), frames.begin(), frames.end());
  argv.insert(argv.end(), {"-o", temp});
  bool done = false;
#if defined(_WIN32)
  std::string command;
  // Each word is quoted, and both output streams go to the log.
  for (const std::string& word : argv) command += (command.empty() ? "\"" : " \"") + word + "\"";
  command += " >\"" + messages + "\" 2>&1";
  done = std::system(command.c_str()) == 0;
#else
  // The log is both stdout and stderr of the child; the parent closes its copy once the child has
  // started or failed to start.
  const int log = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return messages + ": cannot write: " + std::strerror(errno);
  try {
    ChildProcess child = ChildProcess::Start({argv, {}, log, log});
    close(log);
    // Only a clean exit counts as done.
    done = child.Wait().Clean();
  } catch (const Error&) {
    close(log);
  }
#endif
  std::error_code ec;
  if (!done) {
    fs::remove(temp, ec);
    std::ifstream in(messages);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps only the last 300 characters of the log, marked with "...".
    if (text.size() > 300) text = "..." + text.substr(text.size() - 300);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return "img2webp failed" + (text.empty() ? std::string() : ": " + text);
  }
  fs::rename(temp, out, ec);
  if (ec) return out + ": cannot write: " + ec.message();
  return "";
}

// Removes the temporary animation frames on every way out of a run.
class FramesFolder {
 public:
  explicit FramesFolder(fs::path path) : path_(std::move(path)) {}
  ~FramesFolder() {
    std::error_code ec;
    // Errors are ignored, so a missing folder does not throw from the destructor.
    fs::remove_all(path_, ec);
  }
  FramesFolder(const FramesFolder&) = delete;
  FramesFolder& operator=(const FramesFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

RunSummary RunScenario(const Scenario& scenario, const RunOptions& options) {
  const fs::path out = fs::absolute(options.outDir);
  const std::string moduleDir = fs::absolute(options.moduleDir).string();
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec || !fs::is_directory(out))
    throw Error(options.outDir + ": cannot create the output folder");
  // Copied before the working folder changes, while both paths are absolute.
  CopySoundFolder(moduleDir, out);
  RunSummary summary;
  // From here, relative paths such as the frame names and the img2webp log resolve inside `out`.
  const WorkingFolder working(out);
  Panel panel(scenario, moduleDir);
  PanelPicture picture(panel);
  const int frames = scenario.Frames();
  // Ticks per animation frame: 0.25 s at 18 ticks per second is 4.5, which rounds to 5; at least
  // 1, and 0 when no animation is asked for.
  const int animateEvery =
      scenario.animate > 0
          ? std::max(1, static_cast<int>(std::lround(scenario.animate * kTicksPerSecond)))
          : 0;
  // Removes the frames on every way out, including the "interrupted" throws.
  const FramesFolder animationFrames(out / "animation");
  const fs::path& animation = animationFrames.path();
  if (!options.headless && animateEvery > 0) fs::create_directories(animation);
  std::size_t nextCapture = 0;
  std::vector<std::string> frames_written;
  for (int f = 0; f < frames; ++f) {
    // Checked before each tick, so an interrupted run stops between ticks.
    if (options.interrupted != nullptr && *options.interrupted != 0) throw Error("interrupted");
    panel.Tick();
    if (!options.headless) {
      const double t = panel.time();
      // Every capture due by t is written in this tick, and each one redraws the picture first.
      while (nextCapture < scenario.captures.size() && scenario.captures[nextCapture].time <= t) {
        const std::string file = scenario.captures[nextCapture].name + ".png";
        picture.Update();
        WritePng(picture.image(), (out / file).string());
        summary.captures.push_back(file);
        summary.captureTimes.push_back(t);
        ++nextCapture;
      }
      // Frames are taken at f = 0, animateEvery, 2 * animateEvery and so on, and numbered
      // consecutively.
      if (animateEvery > 0 && f % animateEvery == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%06d.png", f / animateEvery);
        picture.Update();
        WritePng(picture.image(), (animation / name).string());
        // Kept relative, for img2webp run in the working folder.
        frames_written.push_back((fs::path("animation") / name).string());
      }
    }
    if (options.progress) options.progress(static_cast<double>(f + 1) / frames);
  }
  if (!frames_written.empty()) {
    summary.animationMissing = AssembleAnimation(
        frames_written, static_cast<int>(std::lround(scenario.animate * 1000)), "panel.webp");
    // Checked again, since img2webp may run for a while.
    if (options.interrupted != nullptr && *options.interrupted != 0) throw Error("interrupted");
    if (summary.animationMissing.empty()) summary.animation = "panel.webp";
  }
  summary.frames = frames;
  summary.seconds = panel.time();
  summary.keyEvents = panel.host().keyEvents().size();
  summary.sounds = panel.host().soundCalls().size();
  // Counts the sound calls that failed for want of an audio device.
  summary.playsWithoutDevice = static_cast<std::size_t>(std::count_if(
      panel.host().soundCalls().begin(), panel.host().soundCalls().end(), FailedForWantOfDevice));
  summary.engineStartedAt = panel.engineStartedAt();
  summary.engineRunningAtEnd = panel.engine().running();
  summary.problems = panel.host().problems();
  summary.warnings = panel.warnings();
  summary.clickHits = panel.clickHits();
  for (std::size_t i = 0; i < panel.gaugeCount(); ++i)
    summary.gaugeSizes.emplace_back(panel.GaugeWidth(i), panel.GaugeHeight(i));
  return summary;
}

}  // namespace panelhost

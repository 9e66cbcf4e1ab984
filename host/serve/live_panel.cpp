/*
 * Builds a scenario's panel inside the gauge process and plays it one tick at a time. The
 * constructor loads each distinct module once and attaches it to the host. It then looks up every
 * gauge, seeds the channels at time 0, and installs and initializes the gauges with service
 * tracing on. Tick drives the tick variable, the channels, the hand-held values, the due failures
 * and the scripted clicks, runs one frame of every gauge, and then steps the engine model. Every
 * call into module code sits inside an InCall guard, which writes the gauge, the call and the tick
 * to the shared FaultPage before the call and clears inCall after it, even when the call throws.
 */
#include "host/serve/live_panel.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/draw/render.h"
#include "host/play/panel.h"
#include "host/serve/messages.h"

namespace panelhost::serve {

// The text fields and the tick are written before inCall is stored with release order, so a reader
// that loads inCall with acquire sees this call's details. The destructor also runs during
// unwinding, so a throwing call still clears inCall.
class LivePanel::InCall {
 public:
  InCall(FaultPage& page, const std::string& gauge, const char* call, int tick) : page_(page) {
    // snprintf cuts an id that is too long to the page's buffer and always terminates it.
    std::snprintf(page.gauge, sizeof page.gauge, "%s", gauge.c_str());
    std::snprintf(page.call, sizeof page.call, "%s", call);
    page.tick.store(tick, std::memory_order_relaxed);
    page.startedMs.store(NowMs(), std::memory_order_relaxed);
    page.inCall.store(1, std::memory_order_release);
  }
  ~InCall() { page_.inCall.store(0, std::memory_order_release); }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

 private:
  FaultPage& page_;
};

namespace {

// Walks the element tree depth-first to at most nine levels (depth 0 to 8) and appends each
// failure key not seen before, so keys keep first-seen order. A failure list ends at an entry
// whose key and action are both zero, or after 64 entries; a child list ends at a null pointer.
void CollectFailureKeys(const gauge::ElementHeader* e, int depth,
                        std::vector<std::uint32_t>& keys) {
  if (e == nullptr || depth > 8) return;
  int count = 0;
  for (const gauge::FailureBinding* f = e->failures;
       f != nullptr && (f->key != 0 || f->action != 0) && count < 64; ++f, ++count) {
    if (std::find(keys.begin(), keys.end(), f->key) == keys.end()) keys.push_back(f->key);
  }
  for (gauge::ElementHeader* const* c = e->children; c != nullptr && *c != nullptr; ++c) {
    CollectFailureKeys(*c, depth + 1, keys);
  }
}

// Truncates toward zero, then clamps to the int32 range: 3.9 gives 3, -3.9 gives -3, and 5e9 gives
// 2147483647.
std::int32_t WordValue(double v) {
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

LivePanel::LivePanel(const Scenario& scenario, const std::string& moduleDir, FaultPage& page)
    : scenario_(scenario), page_(page), engine_(host_) {
  engine_.Install();
  std::vector<std::string> names;
  // `names` runs parallel to modules_, so a module named by an earlier gauge is reused through its
  // index and each module file is loaded and attached only once.
  for (const ScenarioGauge& g : scenario.gauges) {
    auto it = std::find(names.begin(), names.end(), g.module);
    auto index = static_cast<std::size_t>(it - names.begin());
    if (it == names.end()) {
      const std::string file = ModuleFile(moduleDir, g.module);
      {
        // A load Error is thrown again with the scenario file and the gauge's line in front of it.
        const InCall call(page_, g.id, "loading its module", 0);
        try {
          modules_.push_back(Module::Load(file));
        } catch (const Error& e) {
          throw Error(scenario.file + ":" + std::to_string(g.line) + ": " + e.what());
        }
      }
      // Attaching runs the module's init hook, which is module code, so it gets its own
      // announcement.
      const InCall call(page_, g.id, "the module's init hook", 0);
      host_.Attach(*modules_.back());
      names.push_back(g.module);
      index = modules_.size() - 1;
    }
    gauge::GaugeHeaderBase* header = modules_[index]->FindGauge(g.gauge);
    if (header == nullptr) {
      throw Error(scenario.file + ":" + std::to_string(g.line) + ": module " + g.module +
                  " has no gauge \"" + g.gauge + "\"");
    }
    // Exactly one Gauge is pushed per scenario gauge, in order, so gauges_[i] always belongs to
    // scenario_.gauges[i].
    gauges_.push_back(std::make_unique<Gauge>(host_, *modules_[index], header));
  }
  // Channels get their time-0 values before install, so the gauges see the scenario's starting
  // values while they install and initialize.
  for (const ScenarioChannel& c : scenario_.channels) {
    if (c.variable.word) {
      host_.SetDataWord(c.variable.key, WordValue(c.At(0)));
    } else {
      host_.SetVariable(c.variable.key, c.At(0));
    }
  }
  // Tracing stays on from here through the first frame; CollectLookups then records the variables
  // that were looked up and turns tracing off.
  host_.SetTracing(true);
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    const std::string& id = scenario_.gauges[i].id;
    {
      const InCall call(page_, id, "install", 0);
      gauges_[i]->Install();
    }
    const InCall call(page_, id, "initialize", 0);
    gauges_[i]->Initialize();
  }
  // The drawn size comes from the root element's background bitmap. It is 0x0 when there is no
  // root, no bitmap, or the bitmap fails to decode.
  for (const auto& g : gauges_) {
    int w = 0, h = 0;
    const gauge::ElementHeader* root = g->root();
    if (root != nullptr && root->bitmapId != gauge::kNoBitmap) {
      try {
        const Bitmap& b = g->module().DecodedBitmap(root->bitmapId);
        w = b.image.width;
        h = b.image.height;
      } catch (const Error&) {
        // No background: nothing to draw or click.
      }
    }
    sizes_.emplace_back(w, h);
  }
}

LivePanel::~LivePanel() {
  // Gauges are killed in reverse order, and any gauge that is not installed is skipped.
  for (std::size_t i = gauges_.size(); i-- > 0;) {
    if (!gauges_[i]->installed()) continue;
    const InCall call(page_, scenario_.gauges[i].id, "kill", tick_);
    gauges_[i]->Kill();
  }
  gauges_.clear();
}

// Held values overwrite whatever the scenario or the engine wrote; word keys go through WordValue.
void LivePanel::ApplyHolds() {
  for (const auto& [key, value] : holds_) {
    if (key.word) {
      host_.SetDataWord(key.key, WordValue(value));
    } else {
      host_.SetVariable(key.key, value);
    }
  }
}

void LivePanel::Tick() {
  const double t = static_cast<double>(tick_) / kTicksPerSecond;
  // Variable 1 always carries the tick count, which is why ReadKeys leaves it out.
  host_.SetVariable(1, static_cast<double>(tick_));
  for (const ScenarioChannel& c : scenario_.channels) {
    const double v = c.At(t);
    if (c.variable.word) {
      host_.SetDataWord(c.variable.key, WordValue(v));
    } else {
      host_.SetVariable(c.variable.key, v);
    }
  }
  // Holds are applied after the channels so that a held value wins over the scenario's value.
  ApplyHolds();
  // Each cursor fires its entries once, when their time is at or before t. The cursors rely on
  // time order: an entry waits until every entry before it is due.
  for (; nextFailure_ < scenario_.failures.size() && scenario_.failures[nextFailure_].time <= t;
       ++nextFailure_) {
    host_.SetFailure(scenario_.failures[nextFailure_].key, scenario_.failures[nextFailure_].active);
  }
  for (; nextClick_ < scenario_.clicks.size() && scenario_.clicks[nextClick_].time <= t;
       ++nextClick_) {
    const ScenarioClick& c = scenario_.clicks[nextClick_];
    Click(c.gauge, c.x, c.y, c.held ? gauge::kMouseLeftHeld : gauge::kMouseLeftClick);
  }
  Frames();
  // Lookups are collected only after the first frame, and collecting them stops tracing.
  if (tick_ == 0) CollectLookups();
  engine_.Step(1.0 / kTicksPerSecond);
  // The engine model moves its variables after the frame; a held one stays
  // held between ticks too, as the page lists it.
  ApplyHolds();
  ++tick_;
}

// Time does not pass here: tick_, failures, clicks and the engine are all left alone.
void LivePanel::Redraw() {
  ApplyHolds();
  Frames();
}

void LivePanel::CollectLookups() {
  for (const ServiceCall& call : host_.trace()) {
    // Only two-argument LookupVariable or InitializeVariable calls with a nonzero second argument
    // count, and a duplicate is kept only once.
    if ((call.service == "LookupVariable" || call.service == "InitializeVariable") &&
        call.args.size() == 2 && call.args[1] != 0) {
      const HeldKey key{false, call.args[1]};
      if (std::find(looked_.begin(), looked_.end(), key) == looked_.end()) looked_.push_back(key);
    }
  }
  host_.SetTracing(false);
  host_.ClearTrace();
}

void LivePanel::Frames() {
  // Update, service 6, Generate and Draw run in that order for each gauge, and each is announced
  // separately so a fault names the exact step.
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    Gauge& g = *gauges_[i];
    const std::string& id = scenario_.gauges[i].id;
    {
      const InCall call(page_, id, "update (the value callbacks)", tick_);
      g.Update();
    }
    {
      const InCall call(page_, id, "gauge callback, service 6", tick_);
      g.Callback(6);
    }
    {
      const InCall call(page_, id, "generate", tick_);
      g.Generate();
    }
    const InCall call(page_, id, "draw", tick_);
    g.Draw();
  }
}

Image LivePanel::Render() {
  return ComposePanel(
      scenario_, [this](std::size_t i) { return RenderGauge(*gauges_[i], 0x00000000); },
      [this](std::size_t i) { return DrawnSize(i); });
}

bool LivePanel::Click(std::size_t gauge, int x, int y, std::uint32_t event) {
  char what[FaultPage::kTextBytes];
  // The description is cut to the page's text size.
  std::snprintf(what, sizeof what, "mouse handler at (%d,%d), event 0x%08X", x, y, event);
  const InCall call(page_, scenario_.gauges[gauge].id, what, tick_);
  return gauges_[gauge]->Click(x, y, event);
}

// Scans at most 1000 entries, up to the end marker. The first click area containing the point
// wins, and its help id is taken from the last parent entry before it. The right and bottom edges
// are exclusive: an area with x=10 and width=5 covers x from 10 to 14.
const gauge::MouseArea* LivePanel::AreaAt(std::size_t gauge, int x, int y,
                                          std::uint32_t* helpId) const {
  const gauge::MouseArea* list = gauges_[gauge]->ActiveMouseList();
  if (list == nullptr) return nullptr;
  std::uint32_t help = 0;
  for (int i = 0; i < 1000 && list[i].kind != gauge::kMouseEndOfList; ++i) {
    const gauge::MouseArea& a = list[i];
    if (a.kind == gauge::kMouseParent) help = a.helpId;
    if (a.kind != gauge::kMouseClickArea) continue;
    if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) continue;
    if (helpId != nullptr) *helpId = help;
    return &a;
  }
  return nullptr;
}

// A hold takes effect at once. Release only forgets the hold: the value stays until the scenario
// or the engine writes that variable again.
void LivePanel::Hold(HeldKey key, double value) {
  holds_[key] = value;
  ApplyHolds();
}
void LivePanel::Release(HeldKey key) { holds_.erase(key); }
void LivePanel::SetFailure(std::uint32_t key, bool active) { host_.SetFailure(key, active); }

// Rounds to the nearest pixel: a 101 px background at scale 1.5 gives 151.5, which becomes 152.
std::pair<int, int> LivePanel::DrawnSize(std::size_t gauge) const {
  const double scale = scenario_.gauges[gauge].scale;
  return {static_cast<int>(std::lround(sizes_[gauge].first * scale)),
          static_cast<int>(std::lround(sizes_[gauge].second * scale))};
}

std::vector<std::uint32_t> LivePanel::FailureKeys() const {
  std::vector<std::uint32_t> keys;
  for (const auto& g : gauges_) CollectFailureKeys(g->root(), 0, keys);
  return keys;
}

std::vector<HeldKey> LivePanel::ReadKeys() const {
  // The set sorts by (word, key) and drops duplicates. It merges the first-frame lookups, any
  // lookups still in the trace (there are only any before CollectLookups runs) and the scenario's
  // channels.
  std::set<HeldKey> keys(looked_.begin(), looked_.end());
  for (const ServiceCall& call : host_.trace()) {
    if ((call.service == "LookupVariable" || call.service == "InitializeVariable") &&
        call.args.size() == 2 && call.args[1] != 0) {
      keys.insert({false, call.args[1]});
    }
  }
  for (const ScenarioChannel& c : scenario_.channels)
    keys.insert({c.variable.word, c.variable.key});
  keys.erase({false, 1});  // the tick counter, which the host drives
  return {keys.begin(), keys.end()};
}

}  // namespace panelhost::serve

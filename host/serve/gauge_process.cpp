#include "host/serve/gauge_process.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "host/core/child_process.h"
#include "host/core/files.h"
#include "host/inspect/describe.h"
#include "host/play/panel.h"
#include "host/play/panel_picture.h"
#include "host/serve/call_note.h"
#include "host/serve/png.h"

namespace panelhost::serve {

namespace {

// What the server hands a gauge process, in this order: the pipe its
// commands come on, the pipe its messages go on, the call note.
constexpr int kCommandsPassed = 0;
constexpr int kMessagesPassed = 1;
constexpr int kNotePassed = 2;

Descriptor CommandsIn() {
  static const Descriptor in = PassedDescriptor(kCommandsPassed);
  return in;
}
Descriptor MessagesOut() {
  static const Descriptor out = PassedDescriptor(kMessagesPassed);
  return out;
}
constexpr int kFrameMs = 1000 / kTicksPerSecond;
// How long a live flight may go on (the panel's clock stops there).
constexpr double kLiveDuration = 30 * 86400.0;

}  // namespace

std::vector<std::string> GaugeProcessSetup::Arguments() const {
  std::vector<std::string> words = {
      scenario,  "--modules",          moduleDir,      "-o",
      folder,    "--gauge-process",    "--start-tick", std::to_string(startTick),
      "--speed", std::to_string(speed)};
  if (!playing) words.emplace_back("--paused");
  if (wholeRedraw) words.insert(words.end(), {"--redraw", "whole"});
  if (!flightgearMap.empty()) {
    words.insert(words.end(), {"--flightgear", "--fg-map", flightgearMap, "--fg-host", link.host,
                               "--fg-feed-port", std::to_string(link.feedPort), "--fg-control-port",
                               std::to_string(link.controlPort)});
  }
  // What was set by hand goes as the commands that set it.
  for (const auto& [key, value] : holds) {
    Command c;
    c.verb = Command::Verb::kHold;
    c.key = key;
    c.value = value;
    words.insert(words.end(), {"--command", c.Line()});
  }
  for (const auto& [key, on] : failures) {
    Command c;
    c.verb = Command::Verb::kFail;
    c.failure = key;
    c.on = on;
    words.insert(words.end(), {"--command", c.Line()});
  }
  return words;
}

void GaugeProcessSetup::Take(const std::string& line) {
  const Command c = ParseCommand(line);
  if (c.verb == Command::Verb::kHold) {
    holds[c.key] = c.value;
  } else if (c.verb == Command::Verb::kFail) {
    failures[c.failure] = c.on;
  } else {
    throw WireError("\"" + line + "\": a gauge process starts with holds and failures only");
  }
}

// ---------------------------------------------------------------- describing

int RunGaugeDescriber(const Scenario& scenario, const std::string& moduleDir, std::size_t index) {
  if (index >= scenario.gauges.size()) return 2;
  const ScenarioGauge& g = scenario.gauges[index];
  GaugeReads reads;
  try {
    auto module = Module::Load(ModuleFile(moduleDir, g.module));
    Host host;
    host.Attach(*module);
    if (gauge::GaugeHeaderBase* header = module->FindGauge(g.gauge); header != nullptr) {
      for (const DescribedVariable& v : DescribeGauge(*module, header).variables)
        reads.variables.push_back({{v.word, v.key}, v.meaning, "", ""});
    }
  } catch (const std::exception&) {
    // The gauge process says why when it builds the panel.
    return 1;
  }
  // A describing process hands its one message back on the first passed pipe.
  return WriteAll(PassedDescriptor(0), reads.Encode()) ? 0 : 1;
}

namespace {

// One gauge described in a process of its own; empty when that process fails
// or outlives `limitMs`.
std::vector<ReadVariable> DescribeInChild(const Scenario& scenario, const std::string& moduleDir,
                                          std::size_t index, std::uint32_t limitMs) {
  Pipe pipe;
  try {
    pipe = MakePipe();
  } catch (const Error&) {
    return {};
  }
  std::vector<std::string> argv = SelfCommand();
  for (const std::string& word :
       {std::string("serve"), scenario.file, std::string("--modules"), moduleDir,
        std::string("--describe-gauge"), std::to_string(index)})
    argv.push_back(word);
  std::optional<ChildProcess> child;
  try {
    child.emplace(ChildProcess::Start({argv, {pipe.write}}));
  } catch (const Error&) {
    CloseDescriptor(pipe.read);
    CloseDescriptor(pipe.write);
    return {};
  }
  CloseDescriptor(pipe.write);
  std::string bytes;
  const bool finished = ReadToEnd(pipe.read, limitMs, bytes);
  CloseDescriptor(pipe.read);
  if (!finished) child->Kill();
  if (!child->Wait().Clean() || !finished) return {};
  try {
    return GaugeReads::Decode(bytes).variables;
  } catch (const WireError&) {
    return {};
  }
}

}  // namespace

std::vector<ReadVariable> DescribeReads(const Scenario& scenario, const std::string& moduleDir,
                                        double timeoutSeconds) {
  std::vector<ReadVariable> reads;
  std::map<std::pair<std::string, std::string>, std::vector<ReadVariable>> described;
  for (std::size_t i = 0; i < scenario.gauges.size(); ++i) {
    const ScenarioGauge& g = scenario.gauges[i];
    auto [it, fresh] = described.try_emplace({g.module, g.gauge});
    if (fresh)
      it->second = DescribeInChild(scenario, moduleDir, i,
                                   static_cast<std::uint32_t>(timeoutSeconds * 1000));
    for (const ReadVariable& v : it->second) {
      auto r = std::find_if(reads.begin(), reads.end(),
                            [&](const ReadVariable& known) { return known.key == v.key; });
      if (r == reads.end()) {
        reads.push_back({v.key, v.meaning, g.id, ""});
      } else {
        r->readBy += ", " + g.id;
      }
    }
  }
  return reads;
}

// ---------------------------------------------------------------- playing

namespace {

// The gauge process's state between ticks.
class GaugeLoop {
 public:
  GaugeLoop(const Scenario& scenario, Panel& panel, const GaugeProcessSetup& setup,
            std::vector<ReadVariable> reads, const flightgear::FlightGearSource* feed)
      : scenario_(scenario),
        panel_(panel),
        feed_(feed),
        playing_(setup.playing),
        speed_(setup.speed),
        reads_(std::move(reads)),
        picture_(panel, setup.wholeRedraw ? PanelPicture::Redraw::kWhole
                                          : PanelPicture::Redraw::kChanged) {}

  bool SendHello() {
    Hello hello;
    hello.width = scenario_.width;
    hello.height = scenario_.height;
    hello.frames = feed_ != nullptr ? 0 : scenario_.Frames();
    if (feed_ != nullptr) {
      const flightgear::Mapping& m = feed_->mapping();
      hello.feed = "FlightGear" + (m.aircraft.empty() ? std::string() : " " + m.aircraft) + " (" +
                   m.file + ")";
    }
    for (std::size_t i = 0; i < scenario_.gauges.size(); ++i) {
      const ScenarioGauge& g = scenario_.gauges[i];
      hello.gauges.push_back({g.id, g.module, g.gauge, g.x, g.y, panel_.GaugeWidth(i),
                              panel_.GaugeHeight(i), g.scale});
    }
    hello.variables = reads_;
    hello.failures = panel_.FailureKeys();
    return WriteMessage(MessagesOut(), hello);
  }

  // Plays until the server goes; returns the exit status.
  int Run() {
    due_ = NowMs() + kFrameMs;
    if (!Publish()) return 0;
    for (;;) {
      int wait = -1;
      if (playing_) wait = std::max(0, static_cast<std::int32_t>(due_ - NowMs()));
      if (Readable(CommandsIn(), wait)) {
        char buffer[4096];
        const std::size_t n = ReadSome(CommandsIn(), buffer, sizeof buffer);
        if (n == 0) return 0;  // the server is gone
        pending_.append(buffer, n);
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
          const std::string line = pending_.substr(0, end);
          pending_.erase(0, end + 1);
          if (!Obey(line)) return 0;
        }
        // No command is that long: the server is broken.
        if (pending_.size() > kMaxCommandBytes) return 1;
      }
      if (playing_ && static_cast<std::int32_t>(NowMs() - due_) >= 0) {
        for (int i = 0; i < speed_ && playing_; ++i) Advance();
        if (!Publish()) return 0;
        due_ += kFrameMs;
        // Behind by more than a frame (a slow machine, a long call): drop the
        // missed frames rather than race to catch up.
        if (static_cast<std::int32_t>(NowMs() - due_) > kFrameMs) due_ = NowMs() + kFrameMs;
      } else if (!playing_) {
        due_ = NowMs() + kFrameMs;
      }
    }
  }

 private:
  void Advance() {
    panel_.Tick();
    if (panel_.tick() >= scenario_.Frames()) playing_ = false;
  }

  // Reads and carries out one command line; false when the server is gone.
  // A line that does not read is reported and left: the server never sends
  // one, so it says more about the server than about the gauges.
  bool Obey(const std::string& line) {
    Command c;
    try {
      c = ParseCommand(line);
    } catch (const WireError& e) {
      std::fprintf(stderr, "panelhost serve: gauge process: %s\n", e.what());
      return true;
    }
    switch (c.verb) {
      case Command::Verb::kPlay:
        playing_ = c.on;
        return SendState();
      case Command::Verb::kSpeed:
        speed_ = c.number;
        return SendState();
      case Command::Verb::kStep:
        Advance();
        return Publish();
      case Command::Verb::kSeek:
        while (panel_.tick() < c.number) panel_.Tick();
        if (panel_.tick() >= scenario_.Frames()) playing_ = false;
        return Publish();
      case Command::Verb::kHold:
      case Command::Verb::kRelease:
      case Command::Verb::kFail:
        if (c.verb == Command::Verb::kHold) panel_.Hold(c.key, c.value);
        if (c.verb == Command::Verb::kRelease) panel_.Release(c.key);
        if (c.verb == Command::Verb::kFail) panel_.host().SetFailure(c.failure, c.on);
        return AfterChange();
      case Command::Verb::kClick:
        return Click(c);
      case Command::Verb::kHover:
        return Hover(c);
    }
    return true;
  }

  // Paused, a change by hand shows at once; playing, on the next tick.
  bool AfterChange() {
    if (playing_) return SendState();
    panel_.Redraw();
    return Publish();
  }

  bool Click(const Command& c) {
    Reply reply;
    reply.request = c.request;
    std::optional<Panel::Spot> spot;
    if (c.gauge == Command::kPanel) {
      spot = panel_.GaugeAt(c.x, c.y);
    } else if (static_cast<std::size_t>(c.gauge) < panel_.gaugeCount()) {
      spot = Panel::Spot{static_cast<std::size_t>(c.gauge), c.x, c.y};
    }
    if (spot) {
      reply.found = true;
      reply.gauge = static_cast<std::uint32_t>(spot->gauge);
      reply.x = spot->x;
      reply.y = spot->y;
      reply.hit = panel_.Click(spot->gauge, spot->x, spot->y, c.event);
    }
    if (!WriteMessage(MessagesOut(), reply)) return false;
    return reply.found ? AfterClick() : true;
  }

  // The click's effect shows at once, playing or paused: a frame of every
  // gauge without time passing (the gauges' own clock, the tick counter,
  // stands still, so what they do once a tick is not done twice), rather
  // than a wait of up to a tick for the next.
  bool AfterClick() {
    panel_.Redraw();
    return Publish();
  }

  bool Hover(const Command& c) {
    Reply reply;
    reply.request = c.request;
    if (const auto spot = panel_.GaugeAt(c.x, c.y)) {
      reply.found = true;
      reply.gauge = static_cast<std::uint32_t>(spot->gauge);
      reply.x = spot->x;
      reply.y = spot->y;
      std::uint32_t help = 0;
      if (const gauge::MouseArea* area = panel_.AreaAt(spot->gauge, spot->x, spot->y, &help)) {
        reply.area = true;
        reply.cursor = area->cursor;
        reply.help = help;
        reply.mask = area->eventMask;
      }
    }
    return WriteMessage(MessagesOut(), reply);
  }

  // Sends the rectangles of the panel that changed, the state and the new
  // events. The server keeps the whole panel and every rectangle after it
  // for the pages that join late or read slowly, so once the rectangles
  // since add up to more than kWholeEvery whole panels, the whole panel goes
  // again instead.
  bool Publish() {
    static constexpr std::size_t kWholeEvery = 4;
    const std::vector<PanelPicture::Change>& changes = picture_.Update();
    const Image& image = picture_.image();
    Frame frame;
    frame.tick = panel_.tick();
    const bool whole =
        !changes.empty() && (changes.front().gauge == PanelPicture::Change::kWholePanel ||
                             sinceWhole_ > kWholeEvery * wholeBytes_);
    if (whole) {
      frame.tiles.push_back({Tile::kWholePanel, 0, 0, image.width, image.height,
                             EncodePng(image, 0, 0, image.width, image.height)});
      wholeBytes_ = frame.tiles.back().png.size();
      sinceWhole_ = 0;
    } else {
      for (const PanelPicture::Change& c : changes) {
        const Rect& r = c.rect;
        frame.tiles.push_back({static_cast<std::uint32_t>(c.gauge), r.x0, r.y0, r.width(),
                               r.height(), EncodePng(image, r.x0, r.y0, r.width(), r.height())});
        sinceWhole_ += frame.tiles.back().png.size();
      }
    }
    if (!frame.tiles.empty() && !WriteMessage(MessagesOut(), frame)) return false;
    return SendState() && SendEvents();
  }

  bool SendState() {
    Host& host = panel_.host();
    State state;
    state.tick = panel_.tick();
    state.playing = playing_;
    state.speed = speed_;
    state.engineRunning = panel_.engine().running();
    state.rpm = host.Variable(EngineModel::kRpm);
    for (const ReadVariable& r : reads_)
      state.values.push_back(r.key.word ? host.DataWord(r.key.key) : host.Variable(r.key.key));
    if (feed_ != nullptr) {
      state.fed = true;
      state.feed = feed_->Status();
    }
    return WriteMessage(MessagesOut(), state);
  }

  bool SendEvents() {
    Host& host = panel_.host();
    const auto& keys = host.keyEvents();
    const auto& sounds = host.soundCalls();
    const auto& problems = host.problems();
    if (keys.size() == keysSent_ && sounds.size() == soundsSent_ &&
        problems.size() == problemsSent_)
      return true;
    Events events;
    events.tick = panel_.tick();
    events.keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(keysSent_), keys.end());
    for (std::size_t i = soundsSent_; i < sounds.size(); ++i)
      events.sounds.push_back({sounds[i].operation, sounds[i].path, sounds[i].result});
    // At most 20 problems a message: a gauge that complains every tick
    // does not flood the page.
    for (std::size_t i = problemsSent_; i < problems.size() && i < problemsSent_ + 20; ++i)
      events.problems.push_back(problems[i]);
    keysSent_ = keys.size();
    soundsSent_ = sounds.size();
    problemsSent_ = problems.size();
    // The host keeps every event of the run; the server has them now.
    if (keysSent_ > 4096) {
      host.ClearKeyEvents();
      keysSent_ = 0;
    }
    if (soundsSent_ > 4096) {
      host.ClearSounds();
      soundsSent_ = 0;
    }
    if (problemsSent_ > 4096) {
      host.ClearProblems();
      problemsSent_ = 0;
    }
    return WriteMessage(MessagesOut(), events);
  }

  const Scenario& scenario_;
  Panel& panel_;
  const flightgear::FlightGearSource* feed_;  // the live feed, or null
  bool playing_;
  int speed_;
  std::vector<ReadVariable> reads_;
  std::string pending_;
  std::uint32_t due_ = 0;  // when the next tick is played
  PanelPicture picture_;
  std::size_t wholeBytes_ = 0;  // the last whole panel's PNG
  std::size_t sinceWhole_ = 0;  // the rectangles' PNGs after it
  std::size_t keysSent_ = 0;
  std::size_t soundsSent_ = 0;
  std::size_t problemsSent_ = 0;
};

// Where a variable of a live flight comes from, as the page lists it.
std::string SourceOf(const flightgear::Mapping& mapping, VariableKey key) {
  std::string source = mapping.SourceOf(key);
  if (source.empty()) source = "not in the mapping: " + mapping.file;
  return source;
}

// A live flight: FlightGear's feed instead of the scenario's tables. The
// scenario's set lines stay (the panel's own settings, where the mapping
// leaves a variable alone); its clicks, captures, failures and end are its
// own flight's, not this one's.
std::unique_ptr<flightgear::FlightGearSource> LiveSource(const GaugeProcessSetup& setup,
                                                         Scenario& scenario,
                                                         std::vector<ReadVariable>& reads) {
  flightgear::Mapping mapping = flightgear::LoadMapping(setup.flightgearMap);
  std::vector<std::pair<VariableKey, double>> settings;
  for (const ScenarioChannel& c : scenario.channels) {
    if (c.points.size() == 1)
      settings.push_back({{c.variable.word, c.variable.key}, c.points[0].second});
  }
  for (ReadVariable& r : reads) {
    r.source = SourceOf(mapping, r.key);
    for (const auto& [key, value] : settings) {
      if (key == r.key && mapping.SourceOf(key).empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "the scenario's set line: %g", value);
        r.source = text;
      }
    }
    if (r.key == VariableKey{false, 1}) r.source = "the host's tick counter";
  }
  scenario.clicks.clear();
  scenario.captures.clear();
  scenario.failures.clear();
  scenario.channels.clear();
  scenario.duration = kLiveDuration;
  return std::make_unique<flightgear::FlightGearSource>(std::move(mapping), setup.link,
                                                        std::move(settings));
}

#if defined(_WIN32)
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* e) {
  TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // namespace

int RunGaugeProcess(const GaugeProcessSetup& setup) {
  std::signal(SIGINT, SIG_IGN);  // Ctrl-C is the server's to handle
#if defined(_WIN32)
  // A module's crash ends this process at once with its exception code,
  // which the supervisor reads as the signal, rather than in a crash dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndAtOnce);
#else
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::optional<SharedMemory> shared;
  try {
    shared.emplace(SharedMemory::Inherit(PassedDescriptor(kNotePassed), sizeof(GaugeCallNote)));
  } catch (const Error& e) {
    std::fprintf(stderr, "panelhost serve: gauge process: %s\n", e.what());
    return 1;
  }
  auto* note = static_cast<GaugeCallNote*>(shared->data());
  NoteObserver observer(*note);
  try {
    Scenario scenario = LoadScenario(setup.scenario);
    std::vector<ReadVariable> reads = DescribeReads(scenario, setup.moduleDir, 10.0);
    std::unique_ptr<flightgear::FlightGearSource> live;
    if (!setup.flightgearMap.empty()) live = LiveSource(setup, scenario, reads);
    const flightgear::FlightGearSource* feed = live.get();
    // The gauges' working folder: the recorder's log lands there.
    const WorkingFolder working(setup.folder);
    Panel panel(scenario, setup.moduleDir, &observer, std::move(live));
    for (const auto& [key, value] : setup.holds) panel.Hold(key, value);
    for (const auto& [key, on] : setup.failures) panel.host().SetFailure(key, on);
    // The tick counter and what the scenario drives are listed too.
    for (const VariableKey& k : panel.ReadKeys()) {
      if (std::none_of(reads.begin(), reads.end(),
                       [&](const ReadVariable& r) { return r.key == k; }))
        reads.push_back({k, "", "", feed != nullptr ? SourceOf(feed->mapping(), k) : ""});
    }
    while (feed == nullptr && panel.tick() < setup.startTick) panel.Tick();
    // Values held and failures switched by hand in an earlier gauge process
    // (a restart, a seek back, a module reloaded) show at once, as they did
    // there, paused or not.
    if (!setup.holds.empty() || !setup.failures.empty()) panel.Redraw();
    GaugeLoop loop(scenario, panel, setup, std::move(reads), feed);
    if (!loop.SendHello()) return 0;
    return loop.Run();
  } catch (const std::exception& e) {
    WriteMessage(MessagesOut(),
                 StartError{std::string("the panel could not be built: ") + e.what()});
    return 1;
  }
}

}  // namespace panelhost::serve

/*
 * Drives each gauge of a module through its routines in order: install, initialize, update, the
 * service-6 gauge callback, generate and draw. Then it runs every value callback under the hostile
 * inputs, then each click handler followed by the callbacks again, and ends with an update and the
 * kill. The Watching flags decide what is judged after each call: the records against the
 * snapshot, text termination, heap allocations, and file opens and closes. The counts of what was
 * run come back as DriveTotals.
 */
#include "host/checks/strict/drive.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/checks/isolation.h"
#include "host/checks/strict/harness.h"
#include "host/checks/strict/inputs.h"
#include "host/checks/strict/snapshot.h"
#include "host/core/walk.h"

namespace panelhost::strict {

namespace {

// The hostile inputs: the fixed values and words, then the seeded random ones.
struct Inputs {
  std::vector<double> fixed;
  std::vector<double> values;
  std::vector<std::int32_t> words;
};

// values holds the fixed list followed by options.randomValues seeded values. words gets
// randomValues / 4 seeded words after the fixed ones, so the default 48 adds 12. fixed stays
// separate for the shorter rerun after each click.
Inputs MakeInputs(const StrictOptions& options) {
  Inputs in;
  in.fixed = FixedValues();
  in.values = in.fixed;
  const std::vector<double> random = RandomValues(options.seed, options.randomValues);
  in.values.insert(in.values.end(), random.begin(), random.end());
  in.words = FixedWords();
  const std::vector<std::int32_t> randomWords = RandomWords(options.seed, options.randomValues / 4);
  in.words.insert(in.words.end(), randomWords.begin(), randomWords.end());
  return in;
}

class Driver {
 public:
  Driver(Module& module, const StrictOptions& options, const Watching& watching, Report& report)
      : module_(module),
        inputs_(MakeInputs(options)),
        watching_(watching),
        report_(report),
        snapshot_(module) {
    // Records are snapshotted before any routine runs, so every later compare measures against the
    // module as loaded.
    if (watching_.records) snapshot_.TakeAll();
  }

  DriveTotals Run() {
    for (gauge::GaugeHeaderBase* h : module_.gauges()) RunGauge(h);
    return totals_;
  }

 private:
  void RunGauge(gauge::GaugeHeaderBase* h);
  void After(const std::string& what);
  void Step(const std::string& what, const std::function<void()>& fn);
  void Callbacks(const std::vector<double>& inputs, const std::vector<std::int32_t>& fillings,
                 const std::string& when);
  void ElementCallback(gauge::ElementHeader* e, const std::string& record,
                       const std::vector<double>& inputs, const std::vector<std::int32_t>& fillings,
                       const std::string& when);
  void Call(gauge::ElementHeader* e, const std::string& record, const std::string& input);
  void Judge(const CallResult& r, gauge::ElementHeader* e, const std::string& record,
             const std::string& input);
  void Clicks();

  Module& module_;
  Inputs inputs_;
  const Watching& watching_;
  Report& report_;
  Snapshot snapshot_;
  DriveTotals totals_;
  // Points at the Harness local to RunGauge and is null outside it. After, Step and the callback
  // helpers dereference it, so they may only run from within RunGauge.
  Harness* harness_ = nullptr;                   // the gauge being driven
  std::vector<gauge::ElementHeader*> elements_;  // its elements
};

void Driver::RunGauge(gauge::GaugeHeaderBase* h) {
  ++totals_.gauges;
  Harness harness(module_, h);
  harness_ = &harness;
  Gauge& g = harness.gauge();
  Step("the install routine", [&] { g.Install(); });
  // The mouse list joins the snapshot after install and only for v610 gauges, so compares from
  // here on cover it too.
  if (watching_.records && harness.v610())
    snapshot_.TakeMouseList(g.ActiveMouseList(), harness.name());
  Step("the initialize routine", [&] { g.Initialize(); });
  Step("the update routine", [&] { g.Update(); });
  Step("the gauge callback (service 6)", [&] { g.Callback(gauge::kServiceUpdating); });
  Step("the generate routine", [&] { g.Generate(); });
  Step("the draw routine", [&] { g.Draw(); });
  elements_ = walk::ElementsOf(module_, h).all;
  // Counts each element that has a callback once, not the calls made on it.
  for (gauge::ElementHeader* e : elements_) {
    if (walk::HasCallback(e, harness.v610())) ++totals_.callbacks;
  }
  Callbacks(inputs_.values, inputs_.words, "");
  Clicks();
  Step("the update routine after the clicks", [&] { g.Update(); });
  Step("the kill routine", [&] { g.Kill(); });
  harness_ = nullptr;
}

// What is checked after each call.
void Driver::After(const std::string& what) {
  ++totals_.steps;
  if (watching_.records) snapshot_.Compare(report_, what);
  // Host problems are reported by the text-watching drive alone, not once per check.
  if (watching_.texts) {
    ReportProblems(report_, *harness_, what);
  } else {
    // The problems are still taken, so they do not pile up into a later step's report.
    harness_->TakeProblems();
  }
}

void Driver::Step(const std::string& what, const std::function<void()>& fn) {
  harness_->Step(what, fn);
  After(what);
}

// Every value callback under the given inputs.
void Driver::Callbacks(const std::vector<double>& inputs, const std::vector<std::int32_t>& fillings,
                       const std::string& when) {
  for (std::size_t index = 0; index < elements_.size(); ++index) {
    gauge::ElementHeader* e = elements_[index];
    if (!walk::HasCallback(e, harness_->v610())) continue;
    ElementCallback(e, walk::ElementName(e, index), inputs, fillings, when);
  }
}

// One element's callback with each input in each variable it reads (alone,
// then in all of them at once), then with each HostDataBlock filling.
void Driver::ElementCallback(gauge::ElementHeader* e, const std::string& record,
                             const std::vector<double>& inputs,
                             const std::vector<std::int32_t>& fillings, const std::string& when) {
  Host& host = harness_->host();
  // The variables the gauge has looked up so far, plus each source variable with a non-zero token;
  // the set drops duplicates between the two.
  std::set<std::uint32_t> tokens = harness_->lookedUp();
  for (gauge::HostVariable* v : walk::SourcesOf(e, harness_->v610())) {
    if (v->token != 0) tokens.insert(v->token);
  }
  auto reset = [&] {
    for (std::uint32_t t : tokens) host.SetVariable(t, 0.0);
  };
  if (tokens.empty()) Call(e, record, "no variable" + when);
  // Each input goes into one variable at a time with the others reset to 0, then into all at once
  // when there are two or more tokens. With 2 tokens and 60 inputs that is 60 * 3 = 180 calls.
  // With no token this loop makes no call.
  for (double v : inputs) {
    for (std::uint32_t t : tokens) {
      reset();
      host.SetVariable(t, v);
      Call(e, record, "token " + std::to_string(t) + " = " + Number(v) + when);
    }
    if (tokens.size() > 1) {
      for (std::uint32_t t : tokens) host.SetVariable(t, v);
      Call(e, record, "every variable = " + Number(v) + when);
    }
  }
  // Variables are zeroed before the HostDataBlock fillings, each of which puts the same value in
  // every 4-byte word.
  reset();
  for (std::int32_t w : fillings) {
    for (std::uint32_t o = 0; o < Host::kDataBlockBytes; o += 4) host.SetDataWord(o, w);
    Call(e, record, "every HostDataBlock word = " + std::to_string(w) + when);
  }
  // Clears the block so the next element's calls start from zero words.
  for (std::uint32_t o = 0; o < Host::kDataBlockBytes; o += 4) host.SetDataWord(o, 0);
}

// One call of the callback; `input` says what was put in (and when).
void Driver::Call(gauge::ElementHeader* e, const std::string& record, const std::string& input) {
  ++totals_.calls;
  const std::string what = "the value callback with " + input;
  Note(harness_->name(), record, "callback", what);
  // Counting is on only when allocations or files are watched.
  const CallResult r = harness_->CallValue(e, watching_.allocations || watching_.files);
  Judge(r, e, record, input);
  After(what + " (" + record + ")");
}

void Driver::Judge(const CallResult& r, gauge::ElementHeader* e, const std::string& record,
                   const std::string& input) {
  const std::string& gaugeName = harness_->name();
  if (watching_.texts && r.textChecked) {
    // charCount is read through the StringElement700 layout only to word the message.
    const int count = reinterpret_cast<gauge::StringElement700*>(e)->charCount;
    // An overrun is reported in place of a missing NUL, never both. Report keeps one finding per
    // gauge, record and field, so only the first failing input of an element's text is reported.
    if (r.overrun != 0) {
      report_.Fail(gaugeName, record, "text",
                   "wrote " + std::to_string(r.overrun) + " byte(s) past its " +
                       std::to_string(count) + " characters and NUL, with " + input + ": " +
                       r.text);
    } else if (!r.terminated) {
      report_.Fail(gaugeName, record, "text",
                   "left no NUL within its " + std::to_string(count) + " characters, with " +
                       input + ": " + r.text);
    }
  }
  if (watching_.allocations && r.counts.allocations != 0) {
    report_.Fail(gaugeName, record, "callback",
                 std::to_string(r.counts.allocations) +
                     " heap allocation(s) in the value callback, with " + input);
  }
  // Shares the field "callback" with the allocation finding, so for one element only whichever of
  // the two comes first is reported.
  if (watching_.files && (r.counts.opens != 0 || r.counts.closes != 0)) {
    report_.Fail(gaugeName, record, "callback",
                 std::to_string(r.counts.opens) + " file(s) opened and " +
                     std::to_string(r.counts.closes) + " closed in the value callback, with " +
                     input);
  }
}

// Each click handler, then the callbacks again in the state it left (the
// recorder writing its log, a switch in another position...).
void Driver::Clicks() {
  const std::vector<const gauge::MouseArea*> areas = harness_->ClickAreas(harness_->gauge());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    ++totals_.handlers;
    const std::string what = "the click handler of click area " + std::to_string(i + 1);
    Note(harness_->name(), "mouse list", "handler", what);
    // Opens and closes inside a handler only go into the totals; no finding is made for them here.
    if (watching_.files) watch::Arm();
    harness_->Click(areas[i]);
    if (watching_.files) {
      const watch::Counts c = watch::Disarm();
      totals_.handlerOpens += c.opens;
      totals_.handlerCloses += c.closes;
    }
    After(what);
    // The rerun uses only the fixed values and words. The suffix names the click, which changes
    // the message but not Report's key.
    Callbacks(inputs_.fixed, FixedWords(), " after " + what);
  }
}

}  // namespace

DriveTotals Drive(Module& module, const StrictOptions& options, const Watching& watching,
                  Report& report) {
  // A temporary Driver, so its snapshot and totals last for this one call.
  return Driver(module, options, watching, report).Run();
}

}  // namespace panelhost::strict

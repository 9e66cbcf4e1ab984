/*
 * Builds a GaugeDescription for one gauge from two sources: its element tree, read without running
 * code, and runs of the gauge on hosts of its own. DescribeGauge walks the elements first and
 * lists the tokens they name. TraceReads then adds what the gauge's code looks up during install
 * and one frame, and finds HostDataBlock words by changing them one at a time. DescribeClicks
 * clicks each mouse area on a fresh host in its own temporary folder. Each run gets a new Host, so
 * no state passes between them. DescriptionText and DescriptionJson then turn the descriptions
 * into output.
 */
#include "host/inspect/describe.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "host/core/engine_model.h"
#include "host/core/files.h"
#include "host/core/json.h"
#include "host/core/names.h"
#include "host/core/variables.h"
#include "host/core/walk.h"

namespace panelhost {
namespace {

namespace fs = std::filesystem;

// Prints the two doubles into a 96-byte buffer; snprintf cuts off longer output. A format that
// uses only one value ignores the second.
std::string Format(const char* format, double a, double b) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// Each kind is read by casting the generic header to that kind's record. Needles have a different
// layout when the gauge header's version is 610, and the 700 layout otherwise.
DescribedElement DescribeElement(const Module& module, const gauge::GaugeHeaderBase* header,
                                 gauge::ElementHeader* e, int index, int depth) {
  DescribedElement d;
  d.index = index;
  d.depth = depth;
  d.x = e->x;
  d.y = e->y;
  d.bitmap = e->bitmapId;
  // The size comes from the decoded bitmap; a text element then replaces it with its box size.
  if (e->bitmapId != gauge::kNoBitmap) {
    try {
      const Bitmap& b = module.DecodedBitmap(e->bitmapId);
      d.width = b.image.width;
      d.height = b.image.height;
    } catch (const Error&) {
      // A missing bitmap leaves the size unknown; validate reports it.
    }
  }
  const bool v610 = header->version == gauge::kGaugeVersion610;
  switch (e->kind) {
    case gauge::kStaticImage:
      d.kind = "image";
      break;
    case gauge::kNeedle: {
      d.kind = "needle";
      const gauge::NeedleCalibrationPoint* points =
          v610 ? reinterpret_cast<gauge::NeedleElement610*>(e)->calibration
               : reinterpret_cast<gauge::NeedleElement700*>(e)->calibration;
      const int count = v610 ? reinterpret_cast<gauge::NeedleElement610*>(e)->calibrationCount
                             : reinterpret_cast<gauge::NeedleElement700*>(e)->calibrationCount;
      d.detail = "pivot (" + std::to_string(e->x) + "," + std::to_string(e->y) + "), " +
                 std::to_string(count) + " calibration points";
      // Values are read only for a count from 1 to 1000, so a nonsensical count never indexes the
      // array. With 5 points, the range printed is points[0] to points[4].
      if (points != nullptr && count > 0 && count <= 1000) {
        d.detail += Format(", values %g to %g", points[0].value, points[count - 1].value);
      }
      break;
    }
    case gauge::kString: {
      d.kind = "text";
      const auto& s = *reinterpret_cast<gauge::StringElement700*>(e);
      d.width = s.boxWidth;
      d.height = s.boxHeight;
      d.detail = std::to_string(s.charCount) + " characters";
      break;
    }
    case gauge::kSlider: {
      d.kind = "slider";
      const auto& s = *reinterpret_cast<gauge::SliderElement700*>(e);
      // For y = 40, yScale 0.5 and token 61 this reads "drawn at y = 40 + 0.5 x variable 61".
      d.detail = "drawn at y = " + std::to_string(e->y) +
                 Format(" + %g x variable %.0f", s.yScale, static_cast<double>(s.ySource.token));
      break;
    }
    case gauge::kIcon: {
      d.kind = "icon";
      const auto& icon = *reinterpret_cast<gauge::IconElement700*>(e);
      d.bitmapCount = icon.bitmapCount;
      d.detail = std::to_string(icon.bitmapCount) + " bitmaps, selection mode " +
                 std::to_string(icon.selectionMode);
      break;
    }
    default:
      // Kinds not handled above keep their number, and get no detail.
      d.kind = "kind " + std::to_string(e->kind);
  }
  // Token 0 in a source slot is not a variable, so it is not listed.
  for (const gauge::HostVariable* v : walk::SourcesOf(e, v610)) {
    if (v->token != 0) d.tokens.push_back(v->token);
  }
  for (const gauge::FailureBinding& f : walk::FailureBindings(*e)) d.failures.push_back(f);
  return d;
}

// Every element of the tree, depth first, children in list order.
void WalkElements(const Module& module, const gauge::GaugeHeaderBase* header,
                  gauge::ElementHeader* e, int depth, std::vector<DescribedElement>& out) {
  // Stops on a null element, on a depth past walk::kMaxDepth, or once `out` has grown past
  // walk::kMaxChildren. The index is the element's place in `out`, so elements are numbered in
  // preorder with the root as 0.
  if (e == nullptr || depth > walk::kMaxDepth || out.size() > walk::kMaxChildren) return;
  out.push_back(DescribeElement(module, header, e, static_cast<int>(out.size()), depth));
  for (gauge::ElementHeader* c : walk::Children(*e))
    WalkElements(module, header, c, depth + 1, out);
}

bool HasDataBlock(const Module& module) {
  // The import table ends at an entry with id 0; a module with no table counts as having no data
  // block.
  for (const gauge::ImportEntry* i = module.importTable(); i != nullptr && i->id != 0; ++i) {
    if (i->id == gauge::kImportHostDataBlock) return true;
  }
  return false;
}

// What the gauge shows: every element's value and text, to see whether a
// change of input reached it.
std::vector<std::string> Outputs(const Gauge& g, const std::vector<gauge::ElementHeader*>& all) {
  std::vector<std::string> out;
  for (const gauge::ElementHeader* e : all) {
    const ElementState& s = g.State(e);
    // %.17g prints every bit of the double, so any change of value shows up in the string
    // comparison. Text elements also append their text after a "|".
    out.push_back(Format("%.17g", s.value, 0) +
                  (e->kind == gauge::kString ? "|" + g.Text(e) : std::string()));
  }
  return out;
}

// Tokens the gauge's own code looks up, and the HostDataBlock words that
// change what it shows, found by running it: install and one traced frame,
// then one word at a time set to a distinctive value and updated again.
void TraceReads(Module& module, gauge::GaugeHeaderBase* header, GaugeDescription& d) {
  Host host;
  host.Attach(module);
  // Tracing covers only Start(1): install and one frame.
  host.SetTracing(true);
  Gauge g(host, module, header);
  g.Start(1);
  std::set<std::uint32_t> looked;
  for (const ServiceCall& call : host.trace()) {
    if ((call.service == "LookupVariable" || call.service == "InitializeVariable") &&
        call.args.size() == 2 && call.args[1] != 0) {
      looked.insert(call.args[1]);
    }
  }
  host.SetTracing(false);
  // Tokens an element already names are not listed twice. New ones are credited to the gauge's
  // code.
  for (std::uint32_t token : looked) {
    const bool listed = std::any_of(d.variables.begin(), d.variables.end(),
                                    [&](const auto& v) { return !v.word && v.key == token; });
    if (!listed) d.variables.push_back({false, token, VariableMeaning(token), "the gauge's code"});
  }
  // Words are probed only in a module that imports the host data block.
  if (HasDataBlock(module)) {
    std::vector<gauge::ElementHeader*> all;
    if (g.root() != nullptr) all.push_back(g.root());
    for (gauge::ElementHeader* e : g.Children()) all.push_back(e);
    // The baseline is taken after one update, so the probe updates below compare against a gauge
    // that has already run a frame.
    g.Update();
    const std::vector<std::string> baseline = Outputs(g, all);
    // Each 4-byte word is set to 1234567, the gauge is updated and its outputs compared, and the
    // word goes back to 0 before the next one. A word is listed only if changing it alone changed
    // a value or a text.
    for (std::uint32_t offset = 0; offset < Host::kDataBlockBytes; offset += 4) {
      host.SetDataWord(offset, 1234567);
      g.Update();
      const bool changed = Outputs(g, all) != baseline;
      host.SetDataWord(offset, 0);
      if (changed)
        d.variables.push_back({true, offset, DataWordMeaning(offset), "the gauge's code"});
    }
  }
  g.Kill();
}

std::set<std::string> FilesIn(const fs::path& folder) {
  // Every entry, directories included, as a path relative to `folder` with forward slashes. The
  // error_code overloads make an unreadable folder give fewer entries, not an exception.
  std::set<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    files.insert(fs::relative(entry.path(), folder, ec).generic_string());
  }
  return files;
}

std::uint32_t EventFor(std::uint32_t mask) {
  // A mask with the left-click bit gives a click; any other mask, even one with neither bit, gives
  // a held press.
  return (mask & gauge::kMouseLeftClick) != 0 ? gauge::kMouseLeftClick : gauge::kMouseLeftHeld;
}

// Clicks area `target` up to kProbeClicks times, a frame and an engine step
// before each, after clicking every other area as often; records the key
// events the clicks sent, sounds and files.
void Probe(Module& module, gauge::GaugeHeaderBase* header, const fs::path& folder,
           const std::vector<DescribedClick>& areas, std::size_t target, DescribedClick& out) {
  // A fresh host with the engine model installed, so the probe's clicks start from the gauge's
  // initial state.
  Host host;
  host.Attach(module);
  EngineModel engine(host);
  engine.Install();
  Gauge g(host, module, header);
  g.Start(1);
  // Each click is preceded by one frame and one 1/18 s engine step, and lands on the area's
  // centre: x = 10, width 21 gives 10 + 21 / 2 = 20.
  auto click = [&](const DescribedClick& a) {
    g.Frame();
    engine.Step(1.0 / 18);
    return g.Click(a.x + a.width / 2, a.y + a.height / 2, EventFor(a.eventMask));
  };
  // The other areas are clicked kProbeClicks times each first. Any state they leave behind is in
  // place before `target` is tried.
  for (std::size_t other = 0; other < areas.size(); ++other) {
    if (other == target) continue;
    for (int i = 0; i < kProbeClicks; ++i) click(areas[other]);
  }
  // The file and sound snapshots are taken after the other areas' clicks, so only the target's
  // clicks count.
  const std::set<std::string> before = FilesIn(folder);
  const std::size_t soundsBefore = host.soundCalls().size();
  // Clicks are numbered from 1. Each key event id is recorded once, with the number of the click
  // that first sent it.
  for (int i = 1; i <= kProbeClicks; ++i) {
    const std::size_t first = host.keyEvents().size();
    click(areas[target]);
    for (std::size_t k = first; k < host.keyEvents().size(); ++k) {
      const std::uint32_t id = host.keyEvents()[k].id;
      if (std::none_of(out.keyEvents.begin(), out.keyEvents.end(),
                       [id](const DescribedKeyEvent& e) { return e.id == id; })) {
        out.keyEvents.push_back({id, i});
      }
    }
  }
  // Only "play" operations after the snapshot count as a sound.
  out.sound = std::any_of(host.soundCalls().begin() + static_cast<std::ptrdiff_t>(soundsBefore),
                          host.soundCalls().end(),
                          [](const SoundCall& s) { return s.operation == "play"; });
  for (const std::string& f : FilesIn(folder)) {
    // The check is on the path's prefix, so the copied SOUND folder and anything inside it are
    // never reported as written files.
    if (before.count(f) == 0 && f.rfind("SOUND", 0) != 0) out.files.push_back(f);
  }
  g.Kill();
}

void DescribeClicks(Module& module, gauge::GaugeHeaderBase* header, GaugeDescription& d) {
  std::vector<DescribedClick> areas;
  {
    Host host;
    host.Attach(module);
    Gauge g(host, module, header);
    g.Install();
    // Until the first parent entry, click areas get help id 0.
    std::uint32_t help = 0;
    int count = 0;
    for (const gauge::MouseArea* a = g.ActiveMouseList();
         a != nullptr && a->kind != gauge::kMouseEndOfList && count < 1000; ++a, ++count) {
      // A parent entry sets the help id for the click areas after it. Its nonzero help ids are
      // collected once each, in the order first seen.
      if (a->kind == gauge::kMouseParent) {
        help = a->helpId;
        if (a->helpId != 0 &&
            std::find(d.helpIds.begin(), d.helpIds.end(), a->helpId) == d.helpIds.end()) {
          d.helpIds.push_back(a->helpId);
        }
      } else if (a->kind == gauge::kMouseClickArea) {
        DescribedClick c;
        c.x = a->x;
        c.y = a->y;
        c.width = a->width;
        c.height = a->height;
        c.cursor = a->cursor;
        c.eventMask = a->eventMask;
        c.helpId = help;
        areas.push_back(c);
      }
    }
    g.Kill();
  }
  // The module's SOUND folder beside it, so a relative sound path resolves as
  // in a run.
  const fs::path sounds = fs::absolute(fs::path(module.path())).parent_path() / "SOUND";
  // Each area is probed in a new temporary folder holding its own copy of SOUND, with the working
  // folder switched to it. Files one area writes are therefore not counted for another. The
  // results are written into areas[i].
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const TemporaryFolder folder("describe");
    std::error_code ec;
    if (fs::is_directory(sounds, ec)) {
      fs::copy(sounds, folder.path() / "SOUND", fs::copy_options::recursive, ec);
    }
    const WorkingFolder working(folder.path());
    Probe(module, header, folder.path(), areas, i, areas[i]);
  }
  d.clicks = std::move(areas);
}

std::string MaskName(std::uint32_t mask) {
  std::string out;
  if ((mask & gauge::kMouseLeftClick) != 0) out = "left click";
  // A mask with both bits reads "left click or left held". A mask with neither is shown as its hex
  // value.
  if ((mask & gauge::kMouseLeftHeld) != 0) out += out.empty() ? "left held" : " or left held";
  return out.empty() ? Hex(mask) : out;
}

std::string VariableName(const DescribedVariable& v) {
  // The same spelling a scenario's VAR uses: "word:700" for a data word, "61" for a token.
  return v.word ? "word:" + std::to_string(v.key) : std::to_string(v.key);
}

template <typename T, typename F>
std::string JsonList(const std::vector<T>& items, F each) {
  // Joins each(item) with ", " inside brackets; an empty vector gives "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + each(items[i]);
  return out + "]";
}

std::string FailureJson(const gauge::FailureBinding& f) {
  // An action with no name gets the meaning "".
  return "{\"key\": " + std::to_string(f.key) + ", \"action\": " + std::to_string(f.action) +
         ", \"meaning\": " + JsonString(FailureActionName(f.action)) + "}";
}

}  // namespace

std::string FailureActionName(std::uint32_t action) {
  switch (action) {
    // Only actions 1 and 2 have a name here; every other action gives "".
    case 1:
      return "freeze";
    case 2:
      return "hide";
    default:
      return "";
  }
}

GaugeDescription DescribeGauge(Module& module, gauge::GaugeHeaderBase* header) {
  GaugeDescription d;
  d.module = module.name();
  d.name = header->name;
  d.version = header->version;
  d.defaultWidth = header->defaultWidth;
  {
    Host host;
    host.Attach(module);
    Gauge g(host, module, header);
    WalkElements(module, header, g.root(), 0, d.elements);
  }
  // The drawn size is the root's (element 0's) bitmap size. It stays 0 when there are no elements
  // or the root's bitmap did not decode.
  if (!d.elements.empty()) {
    d.width = d.elements.front().width;
    d.height = d.elements.front().height;
  }
  // Tokens are credited to the first element, in preorder, that reads them. Failure bindings are
  // kept once per (key, action) pair.
  for (const DescribedElement& e : d.elements) {
    for (std::uint32_t token : e.tokens) {
      const bool listed = std::any_of(d.variables.begin(), d.variables.end(),
                                      [&](const auto& v) { return !v.word && v.key == token; });
      if (!listed) {
        d.variables.push_back(
            {false, token, VariableMeaning(token), "element #" + std::to_string(e.index)});
      }
    }
    for (const gauge::FailureBinding& f : e.failures) {
      const bool listed = std::any_of(d.failures.begin(), d.failures.end(), [&](const auto& o) {
        return o.key == f.key && o.action == f.action;
      });
      if (!listed) d.failures.push_back(f);
    }
  }
  // The working folder is switched only for TraceReads and is restored before DescribeClicks,
  // which makes a folder per area.
  const TemporaryFolder folder("describe");
  {
    const WorkingFolder working(folder.path());
    TraceReads(module, header, d);
  }
  DescribeClicks(module, header, d);
  return d;
}

std::string DescriptionText(const std::vector<GaugeDescription>& gauges) {
  std::ostringstream o;
  for (const GaugeDescription& d : gauges) {
    o << d.module << " " << d.name << ": version " << d.version << ", drawn at " << d.width << " x "
      << d.height << " pixels (the background's size; default width " << d.defaultWidth
      << " is only listed)\n";
    o << "  elements:\n";
    for (const DescribedElement& e : d.elements) {
      // The index comes first, then two spaces per depth level, so children are indented under
      // their parent.
      o << "    #" << e.index << std::string(static_cast<std::size_t>(e.depth) * 2, ' ') << " "
        << e.kind << " at (" << e.x << "," << e.y << ")";
      if (e.width > 0) o << ", " << e.width << " x " << e.height;
      if (e.bitmap != gauge::kNoBitmap) {
        o << ", bitmap " << e.bitmap;
        if (e.bitmapCount > 1)
          o << ".." << e.bitmap + static_cast<std::uint32_t>(e.bitmapCount) - 1;
      }
      if (!e.detail.empty()) o << ", " << e.detail;
      if (!e.tokens.empty()) {
        o << ", reads";
        for (std::uint32_t t : e.tokens) o << " " << t;
      }
      for (const auto& f : e.failures) {
        o << ", failure key " << f.key << " (action " << f.action;
        if (!FailureActionName(f.action).empty()) o << ": " << FailureActionName(f.action);
        o << ")";
      }
      o << "\n";
    }
    o << "  variables read (scenario VAR, unit, read by):\n";
    if (d.variables.empty()) o << "    none\n";
    for (const DescribedVariable& v : d.variables) {
      char line[64];
      // The name is padded to 9 columns so the meanings line up.
      std::snprintf(line, sizeof line, "    %-9s ", VariableName(v).c_str());
      o << line << (v.meaning.empty() ? "(no unit in panelhost)" : v.meaning) << "; " << v.readBy
        << "\n";
    }
    o << "  click areas (gauge pixels; scenario: click TIME ID X Y):\n";
    if (d.clicks.empty()) o << "    none\n";
    for (const DescribedClick& c : d.clicks) {
      // The centre is computed as in Probe, so it is the point the probe clicked.
      o << "    (" << c.x << "," << c.y << ") " << c.width << " x " << c.height << ", centre ("
        << c.x + c.width / 2 << "," << c.y + c.height / 2 << "), cursor " << CursorName(c.cursor)
        << ", " << MaskName(c.eventMask);
      if (c.helpId != 0) o << ", help id " << Hex(c.helpId);
      o << "\n      ";
      if (c.keyEvents.empty()) {
        o << "sends no key event";
      } else {
        o << "sends key event";
        for (std::size_t i = 0; i < c.keyEvents.size(); ++i) {
          o << (i > 0 ? ", " : " ") << c.keyEvents[i].id;
          // A key event sent from the first click shows no click number.
          if (c.keyEvents[i].firstClick > 1)
            o << " (from click " << c.keyEvents[i].firstClick << ")";
        }
      }
      if (c.sound) o << "; plays a sound";
      for (const std::string& f : c.files) o << "; writes " << f;
      o << "\n";
    }
    o << "  failure keys (scenario: fail TIME KEY on|off):";
    if (d.failures.empty()) o << " none";
    for (const auto& f : d.failures) {
      o << " " << f.key;
      if (!FailureActionName(f.action).empty()) o << " (" << FailureActionName(f.action) << ")";
    }
    o << "\n  help ids:";
    if (d.helpIds.empty()) o << " none";
    for (std::uint32_t h : d.helpIds) o << " " << Hex(h);
    o << "\n";
  }
  return o.str();
}

std::string DescriptionJson(const std::string& modulePath,
                            const std::vector<GaugeDescription>& gauges) {
  // The JSON is built by hand; every string goes through JsonString, and a missing bitmap is
  // written as null.
  std::string o = "{\"module\": " + JsonString(modulePath) + ", \"gauges\": [";
  for (std::size_t gi = 0; gi < gauges.size(); ++gi) {
    const GaugeDescription& d = gauges[gi];
    o += gi > 0 ? ",\n  " : "\n  ";
    o += "{\"name\": " + JsonString(d.name) + ", \"version\": " + std::to_string(d.version) +
         ", \"defaultWidth\": " + std::to_string(d.defaultWidth) +
         ", \"width\": " + std::to_string(d.width) + ", \"height\": " + std::to_string(d.height);
    o += ",\n   \"elements\": " + JsonList(d.elements, [](const DescribedElement& e) {
           return "{\"index\": " + std::to_string(e.index) +
                  ", \"depth\": " + std::to_string(e.depth) + ", \"kind\": " + JsonString(e.kind) +
                  ", \"x\": " + std::to_string(e.x) + ", \"y\": " + std::to_string(e.y) +
                  ", \"width\": " + std::to_string(e.width) +
                  ", \"height\": " + std::to_string(e.height) + ", \"bitmap\": " +
                  (e.bitmap == gauge::kNoBitmap ? std::string("null") : std::to_string(e.bitmap)) +
                  ", \"bitmapCount\": " + std::to_string(e.bitmapCount) + ", \"tokens\": " +
                  JsonList(e.tokens, [](std::uint32_t t) { return std::to_string(t); }) +
                  ", \"detail\": " + JsonString(e.detail) +
                  ", \"failures\": " + JsonList(e.failures, FailureJson) + "}";
         });
    o += ",\n   \"variables\": " + JsonList(d.variables, [](const DescribedVariable& v) {
           return "{\"variable\": " + JsonString(VariableName(v)) +
                  ", \"word\": " + (v.word ? "true" : "false") +
                  ", \"key\": " + std::to_string(v.key) +
                  ", \"meaning\": " + JsonString(v.meaning) +
                  ", \"readBy\": " + JsonString(v.readBy) + "}";
         });
    o += ",\n   \"clicks\": " + JsonList(d.clicks, [](const DescribedClick& c) {
           return "{\"x\": " + std::to_string(c.x) + ", \"y\": " + std::to_string(c.y) +
                  ", \"width\": " + std::to_string(c.width) +
                  ", \"height\": " + std::to_string(c.height) +
                  ", \"cursor\": " + JsonString(CursorName(c.cursor)) +
                  ", \"eventMask\": " + std::to_string(c.eventMask) +
                  ", \"helpId\": " + std::to_string(c.helpId) + ", \"keyEvents\": " +
                  JsonList(c.keyEvents,
                           [](const DescribedKeyEvent& k) {
                             return "{\"id\": " + std::to_string(k.id) +
                                    ", \"firstClick\": " + std::to_string(k.firstClick) + "}";
                           }) +
                  ", \"sound\": " + (c.sound ? "true" : "false") + ", \"files\": " +
                  JsonList(c.files, [](const std::string& f) { return JsonString(f); }) + "}";
         });
    o += ",\n   \"failures\": " + JsonList(d.failures, FailureJson);
    o += ",\n   \"helpIds\": " +
         JsonList(d.helpIds, [](std::uint32_t h) { return std::to_string(h); }) + "}";
  }
  // Closes the gauges array and the outer object.
  return o + "\n]}\n";
}

}  // namespace panelhost

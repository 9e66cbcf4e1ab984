// validate --strict: runs a module's code under hostile values, odd life
// cycles and many clicks, and watches what it writes, allocates and opens.
#include "host/checks/stress.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "framework/host_services.h"
#include "host/checks/stress_watch.h"
#include "host/core/host.h"

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace panelhost {

namespace {

using gauge::ElementHeader;
using gauge::GaugeHeaderBase;
using gauge::HostVariable;

// ---------------------------------------------------------------- texts

std::string Hex(std::uint32_t v) {
  // Sixteen bytes hold "0x", up to eight hex digits and the NUL, which covers any 32-bit value;
  // for example, 255 gives "0xFF".
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}

// A double as the findings show it: short, exact for the special values.
std::string Number(double v) {
  // NaN, infinities and zero are spelled out so that their sign shows. A plain comparison would
  // treat -0 and 0 as equal, and printf's text for NaN is not fixed.
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buffer[40];
  // Seventeen significant digits are enough to read back any double exactly, so this form is the
  // fallback when no shorter one matches.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  // The shortest form that reads back the same value.
  for (int precision = 1; precision < 17; ++precision) {
    char shorter[40];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, v);
    if (std::strtod(shorter, nullptr) == v) return shorter;
  }
  return buffer;
}

// A module's text, quoted, with bytes that are not printable escaped.
std::string Quoted(const char* p, std::size_t n) {
  // The quote and the backslash are escaped like the unprintable bytes, so the quoted text cannot
  // be mistaken for its own delimiters. A newline byte becomes \x0A.
  std::string out = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out + "\"";
}

// Any kind not listed, including one validate would reject, is named plainly "element".
const char* KindName(std::uint32_t kind) {
  switch (kind) {
    case gauge::kStaticImage:
      return "static image";
    case gauge::kNeedle:
      return "needle";
    case gauge::kString:
      return "string";
    case gauge::kSlider:
      return "slider";
    case gauge::kIcon:
      return "icon";
    default:
      return "element";
  }
}

// Elements are named as validate names them: "root element", "child 3 (string at 76,17)".
std::string ElementName(const ElementHeader* e, std::size_t childIndex) {
  // Index 0 is the root in both ElementsOf and TakeGauge, so children are numbered from 1. Entry 2
  // of the child list is element 3, which is named "child 3 (...)".
  if (childIndex == 0) return "root element";
  return "child " + std::to_string(childIndex) + " (" + KindName(e->kind) + " at " +
         std::to_string(e->x) + "," + std::to_string(e->y) + ")";
}

// ---------------------------------------------------------------- findings

// Where the running check notes the call it is making, so that a crash can
// be told apart by the call it happened in. In a child process this lies in
// memory shared with the parent.
struct CallNote {
  // Fixed char arrays rather than strings, so that the struct can sit in an anonymous shared
  // mapping that the parent reads after the child has died. Copy truncates to each array's size.
  char gauge[96];
  char record[160];
  char field[64];
  char call[256];
};
// Null outside a running check, and Note then does nothing. Isolated points it at the shared
// mapping, and InProcess points it at a local note.
CallNote* g_note = nullptr;

// Copies at most size - 1 bytes and always writes the NUL, so size must be at least 1. A
// 100-character name in the 96-byte gauge field keeps its first 95 characters.
void Copy(char* to, std::size_t size, const std::string& from) {
  const std::size_t n = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Every call overwrites all four fields, so an empty argument clears whatever an earlier call left
// there.
void Note(const std::string& gaugeName, const std::string& record, const std::string& field,
          const std::string& call) {
  if (g_note == nullptr) return;
  Copy(g_note->gauge, sizeof g_note->gauge, gaugeName);
  Copy(g_note->record, sizeof g_note->record, record);
  Copy(g_note->field, sizeof g_note->field, field);
  Copy(g_note->call, sizeof g_note->call, call);
}

using Sink = std::function<void(const Finding&)>;

// Findings of one check: each problem once, however often it recurs.
class Report {
 public:
  // The sink receives each finding at once; the Report keeps only the keys it has seen and a count
  // of failures.
  Report(std::string check, Sink sink) : check_(std::move(check)), sink_(std::move(sink)) {}

  void Add(Outcome outcome, const std::string& gaugeName, const std::string& record,
           const std::string& field, const std::string& message) {
    // The key is gauge, record and field, joined by newlines; outcome and message are not part of
    // it. A second failure on the same field with another input is therefore dropped, and only the
    // first is reported.
    if (!seen_.insert(gaugeName + "\n" + record + "\n" + field).second) return;
    // Only failures are counted. Skip does not pass through Add, so it neither counts nor is
    // deduplicated.
    if (outcome == Outcome::kFail) ++failures_;
    sink_({check_, outcome, gaugeName, record, field, message});
  }
  void Fail(const std::string& gaugeName, const std::string& record, const std::string& field,
            const std::string& message) {
    Add(Outcome::kFail, gaugeName, record, field, message);
  }
  // The check's closing finding: what it tried, when nothing failed.
  void Pass(const std::string& message) {
    // Emits the pass line only when no failure was added, so a check that failed ends without a
    // pass finding.
    if (failures_ == 0) sink_({check_, Outcome::kPass, "", "", "", message});
  }
  void Skip(const std::string& reason) { sink_({check_, Outcome::kSkip, "", "", "", reason}); }
  int failures() const { return failures_; }
  const std::string& check() const { return check_; }

 private:
  std::string check_;
  Sink sink_;
  std::set<std::string> seen_;
  int failures_ = 0;
};

// ---------------------------------------------------------------- the module's records

// One field of a record: its bytes, its name, and whether the host (or, for
// text colours, the module's callbacks) may change it.
struct Field {
  // Byte offset of the field from the record's start.
  std::uint32_t offset;
  std::uint32_t size;
  std::string name;
  // When true, Compare ignores changes to the field.
  bool mayChange;
};
using Layout = std::vector<Field>;

void Add(Layout& l, std::uint32_t offset, std::uint32_t size, std::string name,
         bool mayChange = false) {
  l.push_back({offset, size, std::move(name), mayChange});
}
// Adds one 4-byte field for each word in [from, to), each named by its offset. Words(l, 16, 24)
// adds "word at offset 16" and "word at offset 20".
void Words(Layout& l, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t o = from; o < to; o += 4) Add(l, o, 4, "word at offset " + std::to_string(o));
}
// A HostVariable occupies 28 bytes: token, raw, a word, an 8-byte value and an 8-byte word. Only
// raw and value may change. A variable at 60 therefore ends at 88, where the next field starts.
void Variable(Layout& l, std::uint32_t at, const std::string& name) {
  Add(l, at, 4, name + ".token");
  Add(l, at + 4, 4, name + ".raw", true);
  Add(l, at + 8, 4, name + " word at offset 8");
  Add(l, at + 12, 8, name + ".value", true);
  Add(l, at + 20, 8, name + " word at offset 20");
}

// The first 60 bytes are common to every kind, and a tail that depends on the kind follows. By the
// last field, the record sizes are: static image 80 (version 610) or 96; needle 224 (610) or 236;
// string 320; icon 136; slider 192. An unknown kind keeps only the 60-byte header.
Layout ElementLayout(const ElementHeader* e, bool v610, bool isRoot) {
  Layout l;
  Add(l, 0, 4, "kind");
  Add(l, 4, 4, "bitmapId");
  Add(l, 8, 4, "x");
  Add(l, 12, 4, "y");
  Words(l, 16, 24);
  Add(l, 24, 4, "pivotX");
  Add(l, 28, 4, "pivotY");
  Add(l, 32, 4, "owner");
  Words(l, 36, 40);
  Add(l, 40, 4, "children");
  Add(l, 44, 4, "failures");
  Add(l, 48, 4, "drawFlags");
  Words(l, 52, 60);
  // Only static images and needles differ between versions here. String, icon and slider tails use
  // a single layout.
  switch (e->kind) {
    case gauge::kStaticImage:
      // The root's first run-time word holds the host's address after install.
      Add(l, 60, 4, "word at offset 60", isRoot);
      // The version-610 static image stops at 80, the other at 96.
      Words(l, 64, v610 ? 80 : 96);
      break;
    case gauge::kNeedle:
      Variable(l, 60, "source");
      // A version-610 needle keeps its callback at 88 and a start point at 104 and 108. The other
      // version leaves 88 to 112 as words and puts its callback at 224, after the calibration
      // block.
      if (v610) {
        Add(l, 88, 4, "callback");
        Words(l, 92, 104);
        Add(l, 104, 4, "startX");
        Add(l, 108, 4, "startY");
      } else {
        Words(l, 88, 112);
      }
      Add(l, 112, 4, "calibration");
      Add(l, 116, 4, "calibrationCount");
      Words(l, 120, 224);
      if (!v610) {
        Add(l, 224, 4, "callback");
        Words(l, 228, 236);
      }
      break;
    case gauge::kString:
      Variable(l, 60, "source1");
      Variable(l, 88, "source2");
      Variable(l, 116, "source3");
      Words(l, 144, 184);
      // CallValue points text at its own buffer before each call, so this word changes by design.
      // textColour below may be changed by the module's callbacks.
      Add(l, 184, 4, "text", true);
      Words(l, 188, 192);
      Add(l, 192, 4, "boxWidth");
      Add(l, 196, 4, "boxHeight");
      Words(l, 200, 208);
      Add(l, 208, 4, "textColour", true);
      Add(l, 212, 4, "colour2");
      Add(l, 216, 4, "colour3");
      Words(l, 220, 248);
      Add(l, 248, 32, "fontFace");
      Add(l, 280, 4, "fontWeight");
      Add(l, 284, 4, "charset");
      Add(l, 288, 4, "textFormat");
      Add(l, 292, 4, "charCount");
      Words(l, 296, 312);
      Add(l, 312, 4, "callback");
      Words(l, 316, 320);
      break;
    case gauge::kIcon:
      Variable(l, 60, "source");
      Words(l, 88, 92);
      Add(l, 92, 4, "selectionMode");
      Words(l, 96, 100);
      Add(l, 100, 8, "selectionParameter");
      Words(l, 108, 112);
      Add(l, 112, 4, "bitmapCount");
      Words(l, 116, 132);
      Add(l, 132, 4, "callback");
      break;
    case gauge::kSlider:
      Variable(l, 60, "xSource");
      Words(l, 88, 104);
      Variable(l, 104, "ySource");
      Words(l, 132, 136);
      Add(l, 136, 8, "yScale");
      Words(l, 144, 192);
      break;
    default:
      break;
  }
  return l;
}

// Takes the furthest field end rather than a sum of sizes, so the order of fields does not matter.
// An empty layout gives 0, which Take treats as nothing to save.
std::uint32_t RecordSize(const Layout& l) {
  std::uint32_t end = 0;
  for (const Field& f : l) end = std::max(end, f.offset + f.size);
  return end;
}

// A record of the module and its bytes as the module defined them.
struct Region {
  // Address of the record's first byte in the module's memory.
  std::uint8_t* base = nullptr;
  std::string gauge;
  std::string record;
  Layout layout;
  // The bytes as they were when Take ran; Compare both checks against them and restores from them.
  std::vector<std::uint8_t> saved;
};

// Snapshots every record reachable from the module's exports. After each step it reports, and puts
// back, any field that changed but may not change.
class Records {
 public:
  explicit Records(Module& module) : module_(module) {}

  // Every record reachable from the module's exports, as loaded.
  void TakeAll() {
    // Reads at most 16 entries of 8 bytes each and keeps the terminating id-0 entry. A table of
    // three services and its terminator gives n = 4, eight fields and 32 bytes.
    gauge::ImportEntry* imports = module_.importTable();
    Layout importLayout;
    std::uint32_t n = 0;
    // Each entry's bytes are checked to lie in the module before its id is read, so the walk stops
    // at the module's end even without a terminator.
    while (n < 16 && module_.Contains(&imports[n], sizeof imports[n])) {
      Add(importLayout, 8 * n, 4, "entry " + std::to_string(n) + ".id");
      Add(importLayout, 8 * n + 4, 4, "entry " + std::to_string(n) + ".address", true);
      if (imports[n++].id == 0) break;
    }
    Take(imports, "", "ImportTable", importLayout);

    Layout linkage;
    Add(linkage, 0, 4, "moduleId");
    Add(linkage, 4, 4, "init");
    Add(linkage, 8, 4, "deinit");
    Words(linkage, 12, 24);
    // The gauge pointer array starts at 24, and i <= size adds one more slot for the terminating
    // null. With two gauges the fields are gauges[0] to gauges[2], and the record is 36 bytes.
    const std::vector<GaugeHeaderBase*> gauges = module_.gauges();
    for (std::uint32_t i = 0; i <= gauges.size(); ++i) {
      Add(linkage, 24 + 4 * i, 4, "gauges[" + std::to_string(i) + "]");
    }
    Take(module_.linkage(), "", "Linkage", linkage);
    for (GaugeHeaderBase* h : gauges) TakeGauge(h);
  }

  void TakeGauge(GaugeHeaderBase* h) {
    const std::string name = h->name;
    const bool v610 = h->version == gauge::kGaugeVersion610;
    Layout header;
    // Ten 4-byte slots at offsets 0 to 36: the version word, the name pointer, the element list
    // and seven routines.
    const char* routineNames[] = {"version",    "name",   "elements", "query", "install",
                                  "initialize", "update", "generate", "draw",  "kill"};
    for (std::uint32_t i = 0; i < 10; ++i) Add(header, 4 * i, 4, routineNames[i]);
    Words(header, 40, 44);
    Add(header, 44, 4, "defaultWidth");
    // A version-610 header is 88 bytes of which only 44 to 48 is named. The other version's
    // 120-byte header adds the mouse list and callback at 80 and 84.
    if (v610) {
      Words(header, 48, 88);
    } else {
      Words(header, 48, 80);
      Add(header, 80, 4, "mouseAreas");
      Add(header, 84, 4, "callback");
      Words(header, 88, 120);
    }
    Take(h, name, "gauge header", header);
    Layout text;
    // The name's bytes including its NUL, so a change to the terminator is caught as well.
    Add(text, 0, static_cast<std::uint32_t>(std::strlen(h->name) + 1), "name text");
    Take(h->name, name, "gauge name", text);
    Layout list;
    // Two entries, the root and the null after it, as the element.list rule requires.
    Add(list, 0, 4, "entry 0");
    Add(list, 4, 4, "entry 1");
    Take(h->elements, name, "element list", list);

    // Children are read up to the first null or 1000 entries, and the null slot is saved too.
    // Three children give entries 0 to 3 and 16 bytes.
    ElementHeader* root = h->elements[0];
    std::vector<ElementHeader*> elements{root};
    if (root->children != nullptr) {
      Layout children;
      std::uint32_t i = 0;
      for (; i < 1000 && root->children[i] != nullptr; ++i) {
        elements.push_back(root->children[i]);
        Add(children, 4 * i, 4, "entry " + std::to_string(i));
      }
      Add(children, 4 * i, 4, "entry " + std::to_string(i));
      Take(root->children, name, "child list", children);
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
      ElementHeader* e = elements[i];
      const std::string record = ElementName(e, i);
      Take(e, name, record, ElementLayout(e, v610, i == 0));
      // A failure list has 8-byte entries; the walk stops after the entry whose key is 0, or after
      // 64 entries.
      if (e->failures != nullptr) {
        Layout failures;
        for (std::uint32_t f = 0; f < 64; ++f) {
          Add(failures, 8 * f, 4, "entry " + std::to_string(f) + ".key");
          Add(failures, 8 * f + 4, 4, "entry " + std::to_string(f) + ".action");
          if (e->failures[f].key == 0) break;
        }
        Take(e->failures, name, "failure list of " + record, failures);
      }
      // Calibration points are 24 bytes: x and y, then the value at 8 and degrees at 16. A count
      // of 0 or less leaves the layout empty, and Take then saves nothing; counts are capped at
      // 1000.
      if (e->kind == gauge::kNeedle) {
        auto* n7 = reinterpret_cast<gauge::NeedleElement700*>(e);  // same offsets in 610
        Layout points;
        for (std::int32_t p = 0; p < n7->calibrationCount && p < 1000; ++p) {
          const auto o = static_cast<std::uint32_t>(24 * p);
          const std::string point = "point " + std::to_string(p + 1);
          Add(points, o, 4, point + ".x");
          Add(points, o + 4, 4, point + ".y");
          Add(points, o + 8, 8, point + ".value");
          Add(points, o + 16, 8, point + ".degrees");
        }
        Take(n7->calibration, name, "calibration table of " + record, points);
      }
    }
    // A version-610 gauge's mouse list is known only once install registers it, so Drive takes it
    // after the install routine.
    if (!v610) TakeMouseList(reinterpret_cast<gauge::GaugeHeader700*>(h)->mouseAreas, name);
  }

  // A mouse list, up to and with its end record.
  void TakeMouseList(gauge::MouseArea* list, const std::string& gaugeName) {
    if (list == nullptr) return;
    Layout l;
    // Stops at 1000 entries, at the first entry not wholly in the module, or after the end record.
    // The end record is included, since the break comes after its fields are added.
    for (std::uint32_t i = 0; i < 1000 && module_.Contains(&list[i], sizeof list[i]); ++i) {
      // Each area is eleven 4-byte words, so area i starts at 44 * i.
      const std::uint32_t o = 44 * i;
      const std::string area = "area " + std::to_string(i + 1);
      const char* names[] = {".kind",
                             ".x",
                             ".y",
                             ".width",
                             ".height",
                             ".cursor",
                             ".helpId",
                             ".eventMask",
                             " word at offset 32",
                             ".handler",
                             " word at offset 40"};
      for (std::uint32_t w = 0; w < 11; ++w) Add(l, o + 4 * w, 4, area + names[w]);
      if (list[i].kind == gauge::kMouseEndOfList) break;
    }
    Take(list, gaugeName, "mouse list", l);
  }

  // Compares every record with its saved bytes; a changed field that module
  // code may not write is reported once, and put back as it was.
  void Compare(Report& report, const std::string& call) {
    // A whole-record comparison first, so unchanged records cost a single memcmp.
    for (auto& [address, r] : regions_) {
      if (std::memcmp(r.base, r.saved.data(), r.saved.size()) == 0) continue;
      for (const Field& f : r.layout) {
        if (f.mayChange || std::memcmp(r.base + f.offset, r.saved.data() + f.offset, f.size) == 0) {
          continue;
        }
        std::string change;
        // Only 4-byte fields show the old and new words; 8-byte values and longer texts are
        // reported without them.
        if (f.size == 4) {
          std::uint32_t was, now;
          std::memcpy(&was, r.saved.data() + f.offset, 4);
          std::memcpy(&now, r.base + f.offset, 4);
          change = ": was " + Hex(was) + ", now " + Hex(now);
        }
        report.Fail(r.gauge, r.record, f.name,
                    "changed by " + call + change +
                        "; module code writes only string texts and text colours");
        // Restoring the bytes means later calls run on the records as defined. A field changed
        // again fails the comparison, but Report drops the repeat.
        std::memcpy(r.base + f.offset, r.saved.data() + f.offset, f.size);
      }
    }
  }

  std::size_t count() const { return regions_.size(); }

 private:
  // The const is cast away because Compare writes saved bytes back. A null pointer, an empty
  // layout or a record not wholly inside the module is skipped.
  void Take(const void* p, const std::string& gaugeName, const std::string& record, Layout layout) {
    auto* base = static_cast<std::uint8_t*>(const_cast<void*>(p));
    const std::uint32_t size = RecordSize(layout);
    if (base == nullptr || size == 0 || !module_.Contains(base, size)) return;
    // The first Take of an address keeps its name and layout, and later ones are ignored.
    if (regions_.count(base) != 0) return;  // shared, e.g. one failure list for two elements
    Region r{base, gaugeName, record, std::move(layout),
             std::vector<std::uint8_t>(base, base + size)};
    regions_.emplace(base, std::move(r));
  }

  Module& module_;
  std::map<const std::uint8_t*, Region> regions_;
};

// ---------------------------------------------------------------- services seen by the module

// The module reaches the host through a table of ours that pauses the watch
// while the host works and learns which variables the module looks up.
gauge::HostServices g_hostServices{};
// What the module actually calls through. g_hostServices keeps the host's own table, and the taps
// forward to it.
gauge::HostServices g_tappedServices{};
// Set by AttachTapped and cleared by ~Harness; the two variable taps add tokens to it.
std::set<std::uint32_t>* g_lookedUp = nullptr;

void GAUGE_CALL TapQuery(ElementHeader* root) {
  // The watch stays paused for the whole forwarded call, so the host's own allocations and file
  // opens are not charged to the module.
  watch::Paused paused;
  g_hostServices.ElementListQuery(root);
}
void GAUGE_CALL TapInstall(ElementHeader* root, std::uint32_t arg) {
  watch::Paused paused;
  g_hostServices.ElementListInstall(root, arg);
}
void GAUGE_CALL TapInitialize(ElementHeader* root) {
  watch::Paused paused;
  g_hostServices.ElementListInitialize(root);
}
void GAUGE_CALL TapUpdate(ElementHeader* root) {
  watch::Paused paused;
  g_hostServices.ElementListUpdate(root);
}
void GAUGE_CALL TapGenerate(ElementHeader* root, std::uint32_t arg) {
  watch::Paused paused;
  g_hostServices.ElementListGenerate(root, arg);
}
void GAUGE_CALL TapDraw(ElementHeader* root) {
  watch::Paused paused;
  g_hostServices.ElementListDraw(root);
}
void GAUGE_CALL TapKill(ElementHeader* root) {
  watch::Paused paused;
  g_hostServices.ElementListKill(root);
}
void GAUGE_CALL TapMouseInstall(gauge::MouseArea* list, GaugeHeaderBase* h, std::uint32_t address) {
  watch::Paused paused;
  g_hostServices.MouseListInstall(list, h, address);
}
void GAUGE_CALL TapMouseRegister(gauge::MouseArea* list, GaugeHeaderBase* h) {
  watch::Paused paused;
  g_hostServices.MouseListRegister(list, h);
}
void GAUGE_CALL TapMouseUnregister(gauge::MouseArea* list, GaugeHeaderBase* h) {
  watch::Paused paused;
  g_hostServices.MouseListUnregister(list, h);
}
void GAUGE_CALL TapKeyEvent(std::uint32_t id, std::uint32_t parameter) {
  watch::Paused paused;
  g_hostServices.TriggerKeyEvent(id, parameter);
}
void GAUGE_CALL TapInitializeVariable(HostVariable* v) {
  watch::Paused paused;
  // Token 0 is not recorded. The tokens gathered here are the ones driveCallbacks later sets to
  // hostile values.
  if (g_lookedUp != nullptr && v != nullptr && v->token != 0) g_lookedUp->insert(v->token);
  g_hostServices.InitializeVariable(v);
}
void GAUGE_CALL TapLookupVariable(HostVariable* v) {
  watch::Paused paused;
  if (g_lookedUp != nullptr && v != nullptr && v->token != 0) g_lookedUp->insert(v->token);
  g_hostServices.LookupVariable(v);
}

// Attaches the host and puts our table in front of its services.
void AttachTapped(Host& host, Module& module, std::set<std::uint32_t>* lookedUp) {
  // Attach runs first, so the import table holds the host's service address before the loop reads
  // it.
  host.Attach(module);
  g_lookedUp = lookedUp;
  gauge::ImportEntry* e = module.importTable();
  for (int i = 0; i < 16 && module.Contains(e, sizeof *e) && e->id != 0; ++i, ++e) {
    if (e->id != gauge::kImportHostServices || e->address == nullptr) continue;
    // Drive builds one Harness per gauge on the same loaded module, so the entry may already point
    // at our table. Copying it then would make every tap call itself; the host table saved earlier
    // is kept instead.
    if (e->address != &g_tappedServices) {
      g_hostServices = *static_cast<gauge::HostServices*>(e->address);
    }
    g_tappedServices = g_hostServices;
    g_tappedServices.ElementListQuery = TapQuery;
    g_tappedServices.ElementListInstall = TapInstall;
    g_tappedServices.ElementListInitialize = TapInitialize;
    g_tappedServices.ElementListUpdate = TapUpdate;
    g_tappedServices.ElementListGenerate = TapGenerate;
    g_tappedServices.ElementListDraw = TapDraw;
    g_tappedServices.ElementListKill = TapKill;
    g_tappedServices.MouseListInstall = TapMouseInstall;
    g_tappedServices.MouseListRegister = TapMouseRegister;
    g_tappedServices.MouseListUnregister = TapMouseUnregister;
    g_tappedServices.TriggerKeyEvent = TapKeyEvent;
    g_tappedServices.InitializeVariable = TapInitializeVariable;
    g_tappedServices.LookupVariable = TapLookupVariable;
    // From here on, every service the module calls goes through a tap.
    e->address = &g_tappedServices;
  }
}

// ---------------------------------------------------------------- inputs

std::vector<double> FixedValues() {
  using L = std::numeric_limits<double>;
  // Thirty-six values: NaNs and zeros of both signs, infinities, subnormals, extremes of the
  // double range, values just around the signed and unsigned 32-bit limits, and values beyond the
  // 64-bit integer range. These stress conversions from double to integers and angles.
  return {L::quiet_NaN(),
          -L::quiet_NaN(),
          L::infinity(),
          -L::infinity(),
          0.0,
          -0.0,
          L::denorm_min(),
          -L::denorm_min(),
          2.2250738585072009e-308,
          -2.2250738585072009e-308,
          L::min(),
          1e-300,
          1e300,
          -1e300,
          L::max(),
          L::lowest(),
          2147483647.0,
          2147483647.5,
          2147483648.0,
          -2147483648.0,
          -2147483648.5,
          -2147483649.0,
          4294967295.0,
          4294967296.0,
          9.3e18,
          -9.3e18,
          1e15,
          -1e15,
          0.5,
          -0.5,
          0.9999999999,
          -0.9999999999,
          1.0,
          -1.0,
          359.999999,
          -180.0000001};
}

// Ten words: the 32-bit and 16-bit signed limits and their neighbours, -1, 0, 1 and 1000000000.
std::vector<std::int32_t> FixedWords() {
  using L = std::numeric_limits<std::int32_t>;
  return {L::min(), L::min() + 1, -1, 0, 1, L::max() - 1, L::max(), 0x7FFF, -0x8000, 1000000000};
}

// Random values of four kinds, reproducible from the seed on every platform:
// any bit pattern, wide magnitudes, whole numbers and everyday values.
std::vector<double> RandomValues(std::uint32_t seed, int count) {
  // Uses only the raw engine output and exact arithmetic, with no library distribution. The
  // standard fixes mt19937_64's sequence, so a seed gives the same values everywhere.
  std::mt19937_64 random(seed);
  std::vector<double> out;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t r = random();
    // The top 53 bits scaled by 2^-53 give an exact double in [0, 1).
    const double unit = static_cast<double>(r >> 11) * 0x1.0p-53;  // [0, 1)
    double v = 0;
    // The kind cycles with i. Case 0 reinterprets 64 random bits, so it can give NaN, infinity or
    // a subnormal. Case 1 scales [-1, 1) by 2^e with e from -1074 to 1025, reaching from
    // subnormals to overflow. Case 2 takes the low 32 bits as a signed integer, and case 3 is
    // uniform in about [-100000, 100000).
    switch (i % 4) {
      case 0:
        std::memcpy(&v, &r, sizeof v);
        break;
      case 1:
        // This case draws a second number from the engine, so every value after it depends on the
        // kinds drawn before.
        v = std::ldexp(unit * 2 - 1, static_cast<int>(random() % 2100) - 1074);
        break;
      case 2:
        v = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(r)));
        break;
      default:
        v = (unit * 2 - 1) * 100000.0;
        break;
    }
    out.push_back(v);
  }
  return out;
}

std::vector<std::int32_t> RandomWords(std::uint32_t seed, int count) {
  // A separate 32-bit engine with an altered seed, so the words do not repeat the bits used for
  // the values.
  std::mt19937 random(seed ^ 0x5EEDu);
  std::vector<std::int32_t> out;
  // The count is clamped at 0 so that a negative count cannot reach reserve as a huge size.
  out.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::int32_t>(random()));
  return out;
}

// ---------------------------------------------------------------- running a gauge

// The elements of a gauge as the host walks them: the root, then its children.
std::vector<ElementHeader*> ElementsOf(GaugeHeaderBase* h) {
  // Same order and same 1000-child bound as TakeGauge, so an index here gives the same element
  // name as in the records check.
  std::vector<ElementHeader*> out{h->elements[0]};
  ElementHeader* root = h->elements[0];
  if (root->children != nullptr) {
    for (std::size_t i = 0; i < 1000 && root->children[i] != nullptr; ++i)
      out.push_back(root->children[i]);
  }
  return out;
}

// The HostVariable records embedded in an element.
std::vector<HostVariable*> VariablesOf(ElementHeader* e, bool v610) {
  // Only needles have a layout specific to version 610. Strings, icons and sliders are read
  // through the 700 structs for both versions, and static images have no variables.
  switch (e->kind) {
    case gauge::kNeedle:
      if (v610) return {&reinterpret_cast<gauge::NeedleElement610*>(e)->source};
      return {&reinterpret_cast<gauge::NeedleElement700*>(e)->source};
    case gauge::kString: {
      auto* s = reinterpret_cast<gauge::StringElement700*>(e);
      return {&s->source1, &s->source2, &s->source3};
    }
    case gauge::kIcon:
      return {&reinterpret_cast<gauge::IconElement700*>(e)->source};
    case gauge::kSlider: {
      auto* s = reinterpret_cast<gauge::SliderElement700*>(e);
      return {&s->xSource, &s->ySource};
    }
    default:
      return {};
  }
}

// Sliders and static images report no callback, so CallValue's switch has nothing to call for
// them.
bool HasCallback(ElementHeader* e, bool v610) {
  switch (e->kind) {
    case gauge::kNeedle:
      return v610 ? reinterpret_cast<gauge::NeedleElement610*>(e)->callback != nullptr
                  : reinterpret_cast<gauge::NeedleElement700*>(e)->callback != nullptr;
    case gauge::kString:
      return reinterpret_cast<gauge::StringElement700*>(e)->callback != nullptr;
    case gauge::kIcon:
      return reinterpret_cast<gauge::IconElement700*>(e)->callback != nullptr;
    default:
      return false;
  }
}

// Click areas of a mouse list, in list order.
std::vector<const gauge::MouseArea*> ClickAreas(const gauge::MouseArea* list) {
  std::vector<const gauge::MouseArea*> out;
  if (list == nullptr) return out;
  // Stops at the end record or at 1000 entries. Areas of other kinds, and click areas without a
  // handler, are left out; a null list gives none.
  for (int i = 0; i < 1000 && list[i].kind != gauge::kMouseEndOfList; ++i) {
    if (list[i].kind == gauge::kMouseClickArea && list[i].handler != nullptr)
      out.push_back(&list[i]);
  }
  return out;
}

// The gauge the host is calling, for the services the module calls back.
class Active {
 public:
  // Saves the host's current gauge and restores it when the scope ends, so nested calls leave the
  // earlier gauge active again.
  Active(Host& host, Gauge& g) : host_(host), saved_(host.active()) { host.SetActive(&g); }
  ~Active() { host_.SetActive(saved_); }
  Active(const Active&) = delete;
  Active& operator=(const Active&) = delete;

 private:
  Host& host_;
  Gauge* saved_;
};

// Larger than the longest limit, 1001 bytes, so guard bytes always follow the space a string may
// use.
constexpr std::size_t kTextBytes = 2048;
constexpr char kGuard = '\x7F';

// What one value-callback call did.
struct CallResult {
  // Filled only when counting was asked for; otherwise all counts stay zero.
  watch::Counts counts;
  bool textChecked = false;
  bool terminated = true;   // a NUL within the character count
  std::size_t overrun = 0;  // bytes written past the character count and its NUL
  // At most 64 bytes of the text as written, quoted for a finding.
  std::string text;
};

// One gauge instance on a host of its own, with the module's services tapped.
class Harness {
 public:
  // host_ is built before this body runs, so the taps are installed before gauge_ exists and every
  // service call the gauge makes is tapped.
  Harness(Module& module, GaugeHeaderBase* h)
      : module_(module), header_(h), name_(h->name), v610_(h->version == gauge::kGaugeVersion610) {
    AttachTapped(host_, module, &lookedUp_);
    gauge_ = std::make_unique<Gauge>(host_, module, h);
  }
  // Clears the global so that the taps stop writing into lookedUp_ once this Harness is gone.
  ~Harness() { g_lookedUp = nullptr; }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  Host& host() { return host_; }
  Gauge& gauge() { return *gauge_; }
  const std::string& name() const { return name_; }
  bool v610() const { return v610_; }
  const std::set<std::uint32_t>& lookedUp() const { return lookedUp_; }

  // A life-cycle step, noted first so that a crash names it.
  void Step(const std::string& what, const std::function<void()>& step) {
    // Notes the step under the gauge header with no field, so a crash inside names the step.
    Note(name_, "gauge header", "", what);
    step();
  }

  // Calls an element's value callback the way the host's update does: the
  // element's variables refreshed, a string's buffer handed over with guard
  // bytes behind its character count. Counting runs for the call alone.
  CallResult CallValue(ElementHeader* e, bool count) {
    CallResult result;
    // The element's variables are refreshed first, so the callback sees the values most recently
    // set on the host.
    for (HostVariable* v : VariablesOf(e, v610_)) host_.Refresh(*v);
    std::vector<char>* text = nullptr;
    std::size_t limit = 0;
    if (e->kind == gauge::kString) {
      auto* s = reinterpret_cast<gauge::StringElement700*>(e);
      // One buffer per element, kept across calls and zero-filled on first use. The bytes before
      // the limit carry over what the previous call wrote.
      text = &texts_[e];
      if (text->empty()) text->assign(kTextBytes, '\0');
      // The limit is the character count, clamped to 0..1000, plus one byte for the NUL. A count
      // of 8 gives a limit of 9: bytes 0 to 8 belong to the string, and bytes 9 to 2047 are filled
      // with the guard.
      limit = static_cast<std::size_t>(std::clamp(s->charCount, 0, 1000)) + 1;
      // The guard is refilled on every call, because a previous call may have overwritten it.
      std::fill(text->begin() + static_cast<std::ptrdiff_t>(limit), text->end(), kGuard);
      s->text = text->data();
    }
    {
      Active active(host_, *gauge_);
      // Counting is armed inside the Active scope and right around the call, so only the
      // callback's own work is counted.
      if (count) watch::Arm();
      switch (e->kind) {
        case gauge::kNeedle:
          if (v610_) {
            auto* n = reinterpret_cast<gauge::NeedleElement610*>(e);
            // A version-610 needle's callback receives its source variable; every other callback
            // receives the element.
            n->callback(&n->source);
          } else {
            reinterpret_cast<gauge::NeedleElement700*>(e)->callback(e);
          }
          break;
        case gauge::kString:
          reinterpret_cast<gauge::StringElement700*>(e)->callback(e);
          break;
        case gauge::kIcon:
          reinterpret_cast<gauge::IconElement700*>(e)->callback(e);
          break;
        default:
          break;
      }
      if (count) result.counts = watch::Disarm();
    }
    if (text != nullptr) {
      result.textChecked = true;
      char* t = text->data();
      // The text counts as terminated if a NUL appears anywhere in the first limit bytes.
      const char* nul = static_cast<const char*>(std::memchr(t, '\0', limit));
      result.terminated = nul != nullptr;
      // Scans back from the buffer's end for the last byte that is not the guard. With limit 9 and
      // a write reaching index 11, i stops at 12 and the overrun is 3.
      for (std::size_t i = kTextBytes; i > limit; --i) {
        if (t[i - 1] != kGuard) {
          result.overrun = i - limit;
          break;
        }
      }
      // Shows the text up to its NUL; without one, it shows up to the furthest byte written,
      // capped at the buffer.
      const std::size_t shown = result.terminated ? static_cast<std::size_t>(nul - t)
                                                  : std::min(limit + result.overrun, kTextBytes);
      result.text = Quoted(t, std::min<std::size_t>(shown, 64));
      // Forces a NUL at the last allowed byte, so the next call and the host see a terminated
      // string even after a faulty write.
      if (!result.terminated || result.overrun != 0) t[limit - 1] = '\0';
    }
    return result;
  }

  // Calls a click area's handler directly, with each event its mask accepts
  // (arguments as the host passes them: the x of the area's centre, the event).
  void Click(const gauge::MouseArea* a) {
    // The centre x of the area, with a width below 1 treated as 1. An area at x 10 with width 21
    // passes 20.
    const int x = a->x + std::max(a->width, 1) / 2;
    // Walks the 32 mask bits from highest to lowest and calls the handler once per set bit, each
    // call in its own Active scope. A mask of 0x5 gives calls with 4 and then 1.
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
      if ((a->eventMask & bit) == 0) continue;
      Active active(host_, *gauge_);
      a->handler(static_cast<std::uint32_t>(x), bit);
    }
  }

  // Host problems noted since the last look (a text longer than allowed, a
  // service called with another gauge's records...).
  std::vector<std::string> TakeProblems() {
    // Takes the host's problems and clears them, so each one is reported once.
    std::vector<std::string> p = host_.problems();
    host_.ClearProblems();
    return p;
  }

 private:
  Module& module_;
  GaugeHeaderBase* header_;
  std::string name_;
  bool v610_;
  std::set<std::uint32_t> lookedUp_;
  Host host_;
  std::unique_ptr<Gauge> gauge_;
  std::map<ElementHeader*, std::vector<char>> texts_;
};

// The step's label becomes the record of each finding, so a problem names the step that raised it.
void ReportProblems(Report& report, Harness& harness, const std::string& during) {
  for (const std::string& p : harness.TakeProblems()) {
    report.Fail(harness.name(), during, "", "the host noted: " + p);
  }
}

// ---------------------------------------------------------------- the driven checks

// What a drive of the module watches.
struct Watching {
  // The checks below set exactly one flag for each drive.
  bool texts = false;
  bool records = false;
  bool allocations = false;
  bool files = false;
};

struct DriveTotals {
  // Totals are summed over every gauge of the module; the checks' pass messages report them.
  std::size_t gauges = 0;
  std::size_t callbacks = 0;
  std::size_t calls = 0;
  std::size_t handlers = 0;
  std::size_t steps = 0;
  std::uint32_t handlerOpens = 0;  // files the click handlers opened and closed
  std::uint32_t handlerCloses = 0;
};

// Runs every gauge of the module through install, a frame, every value
// callback under every hostile input, every click handler and kill, with
// `watching` deciding what is checked after each call.
DriveTotals Drive(Module& module, const StrictOptions& options, const Watching& watching,
                  Report& report) {
  DriveTotals totals;
  // Snapshots records only when comparing them; the other drives never read this object.
  Records records(module);
  if (watching.records) records.TakeAll();
  const std::vector<double> fixed = FixedValues();
  // Fixed values come first and random ones follow. Fillings are the ten fixed words plus
  // randomValues / 4 random ones.
  std::vector<double> values = fixed;
  const std::vector<double> random = RandomValues(options.seed, options.randomValues);
  values.insert(values.end(), random.begin(), random.end());
  std::vector<std::int32_t> words = FixedWords();
  const std::vector<std::int32_t> randomWords = RandomWords(options.seed, options.randomValues / 4);
  words.insert(words.end(), randomWords.begin(), randomWords.end());

  // Each gauge gets its own Harness and host, while the record snapshot is shared across all
  // gauges of the module.
  for (GaugeHeaderBase* h : module.gauges()) {
    ++totals.gauges;
    Harness harness(module, h);
    Gauge& g = harness.gauge();
    // Runs after every step and every call. Host problems are consumed even when they are not
    // reported, so they do not spill into the next step's findings.
    auto after = [&](const std::string& what) {
      ++totals.steps;
      if (watching.records) records.Compare(report, what);
      // Host problems are reported by the text-watching drive alone, not once per check.
      if (watching.texts) {
        ReportProblems(report, harness, what);
      } else {
        harness.TakeProblems();
      }
    };
    auto step = [&](const std::string& what, const std::function<void()>& fn) {
      harness.Step(what, fn);
      after(what);
    };
    step("the install routine", [&] { g.Install(); });
    // The list's saved bytes are the ones registered at install, so only later changes are
    // compared.
    if (watching.records && harness.v610())
      records.TakeMouseList(g.ActiveMouseList(), harness.name());
    step("the initialize routine", [&] { g.Initialize(); });
    step("the update routine", [&] { g.Update(); });
    step("the gauge callback (service 6)", [&] { g.Callback(gauge::kServiceUpdating); });
    step("the generate routine", [&] { g.Generate(); });
    step("the draw routine", [&] { g.Draw(); });

    // Every value callback under the given inputs.
    const std::vector<ElementHeader*> elements = ElementsOf(h);
    auto driveCallbacks = [&](const std::vector<double>& inputs,
                              const std::vector<std::int32_t>& fillings, const std::string& when) {
      for (std::size_t index = 0; index < elements.size(); ++index) {
        ElementHeader* e = elements[index];
        if (!HasCallback(e, harness.v610())) continue;
        const std::string record = ElementName(e, index);
        // The tokens are every variable the gauge has initialized or looked up so far, plus the
        // element's own nonzero tokens. A callback can therefore be driven by a variable it reads
        // through the host rather than through its element.
        std::set<std::uint32_t> tokens = harness.lookedUp();
        for (HostVariable* v : VariablesOf(e, harness.v610())) {
          if (v->token != 0) tokens.insert(v->token);
        }
        auto call = [&](const std::string& input) {
          ++totals.calls;
          const std::string what = "the value callback with " + input + when;
          Note(harness.name(), record, "callback", what);
          // Counting is armed only when allocations or files are watched.
          const CallResult r = harness.CallValue(e, watching.allocations || watching.files);
          if (watching.texts && r.textChecked) {
            // textChecked is set only for string elements, so the cast matches the element.
            const int count = reinterpret_cast<gauge::StringElement700*>(e)->charCount;
            // An overrun is reported in place of a missing NUL. Either way, only the first text
            // failure per element survives the deduplication.
            if (r.overrun != 0) {
              report.Fail(harness.name(), record, "text",
                          "wrote " + std::to_string(r.overrun) + " byte(s) past its " +
                              std::to_string(count) + " characters and NUL, with " + input + when +
                              ": " + r.text);
            } else if (!r.terminated) {
              report.Fail(harness.name(), record, "text",
                          "left no NUL within its " + std::to_string(count) + " characters, with " +
                              input + when + ": " + r.text);
            }
          }
          if (watching.allocations && r.counts.allocations != 0) {
            report.Fail(harness.name(), record, "callback",
                        std::to_string(r.counts.allocations) +
                            " heap allocation(s) in the value callback, with " + input + when);
          }
          if (watching.files && (r.counts.opens != 0 || r.counts.closes != 0)) {
            report.Fail(harness.name(), record, "callback",
                        std::to_string(r.counts.opens) + " file(s) opened and " +
                            std::to_string(r.counts.closes) +
                            " closed in the value callback, with " + input + when);
          }
          // The record is added to the step's label, so a changed field names the call and the
          // element it happened in.
          after(what + " (" + record + ")");
        };
        auto reset = [&] {
          for (std::uint32_t t : tokens) harness.host().SetVariable(t, 0.0);
        };
        // A callback with no variables gets one plain call here; the value loops then do nothing
        // for it, and only the fillings follow.
        if (tokens.empty()) call("no variable");
        // For each value, every token is set alone with the rest at 0, and then all are set
        // together. Two tokens and 36 values give 36 × 3 = 108 calls.
        for (double v : inputs) {
          for (std::uint32_t t : tokens) {
            reset();
            harness.host().SetVariable(t, v);
            call("token " + std::to_string(t) + " = " + Number(v));
          }
          // With one token, setting every variable would repeat the single call, so it is skipped.
          if (tokens.size() > 1) {
            for (std::uint32_t t : tokens) harness.host().SetVariable(t, v);
            call("every variable = " + Number(v));
          }
        }
        reset();
        // Every word of the host data block gets the same filling for one call, and the block is
        // zeroed afterwards so that the next element starts clean.
        for (std::int32_t w : fillings) {
          for (std::uint32_t o = 0; o < Host::kDataBlockBytes; o += 4) {
            harness.host().SetDataWord(o, w);
          }
          call("every HostDataBlock word = " + std::to_string(w));
        }
        for (std::uint32_t o = 0; o < Host::kDataBlockBytes; o += 4) {
          harness.host().SetDataWord(o, 0);
        }
      }
    };
    // Callbacks are counted once per gauge, before the re-drives after clicks, so the total is not
    // inflated.
    for (std::size_t index = 0; index < elements.size(); ++index) {
      if (HasCallback(elements[index], harness.v610())) ++totals.callbacks;
    }
    driveCallbacks(values, words, "");

    // Each click handler, then the callbacks again in the state it left
    // (the recorder writing its log, a switch in another position...).
    const std::vector<const gauge::MouseArea*> areas = ClickAreas(g.ActiveMouseList());
    for (std::size_t i = 0; i < areas.size(); ++i) {
      ++totals.handlers;
      const std::string what = "the click handler of click area " + std::to_string(i + 1);
      Note(harness.name(), "mouse list", "handler", what);
      // File use by a handler is only summed for the pass message; it is not a failure.
      if (watching.files) watch::Arm();
      harness.Click(areas[i]);
      if (watching.files) {
        const watch::Counts c = watch::Disarm();
        totals.handlerOpens += c.opens;
        totals.handlerCloses += c.closes;
      }
      after(what);
      // After each click only the fixed values and words are used, which keeps the re-drives to a
      // fixed size whatever the random count.
      driveCallbacks(fixed, FixedWords(), " after " + what);
    }
    step("the update routine after the clicks", [&] { g.Update(); });
    step("the kill routine", [&] { g.Kill(); });
  }
  return totals;
}

// Counts as Drive uses them: with randomValues 100 this reads 36 fixed values, 100 random ones and
// 10 + 25 = 35 fillings.
std::string InputsSummary(const StrictOptions& options) {
  return std::to_string(FixedValues().size()) +
         " fixed hostile values (NaN, +-inf, +-0, subnormals, "
         "+-1e300, the 32-bit limits and beyond) and " +
         std::to_string(options.randomValues) + " random ones (seed " +
         std::to_string(options.seed) + ") in each variable, and " +
         std::to_string(FixedWords().size() + static_cast<std::size_t>(options.randomValues / 4)) +
         " HostDataBlock fillings";
}

void HostileValues(Module& module, const StrictOptions& options, Report& report) {
  // Only texts are watched, and this drive is the only one that reports the host's problems.
  const DriveTotals t = Drive(module, options, {.texts = true}, report);
  report.Pass(std::to_string(t.calls) + " calls of " + std::to_string(t.callbacks) +
              " value callbacks in " + std::to_string(t.gauges) + " gauge(s), " +
              InputsSummary(options) + ": every text NUL-terminated within its character count");
}

void RecordsUntouched(Module& module, const StrictOptions& options, Report& report) {
  // The probe runs no routine, so a version-610 gauge's mouse list, taken only after install, is
  // not in this count.
  Records probe(module);
  probe.TakeAll();
  const DriveTotals t = Drive(module, options, {.records = true}, report);
  report.Pass(std::to_string(probe.count()) +
              " records compared with their loaded bytes after each of " + std::to_string(t.steps) +
              " routines, callbacks (" + std::to_string(t.calls) + " value calls) and " +
              std::to_string(t.handlers) +
              " click handlers: unchanged but for texts, text colours and "
              "host-filled fields");
}

void NoAllocation(Module& module, const StrictOptions& options, Report& report) {
  // Without the watch nothing can be counted, so the check is skipped rather than passed.
  if (!watch::Available()) {
    report.Skip("this build of panelhost cannot count allocations (Linux only)");
    return;
  }
  const DriveTotals t = Drive(module, options, {.allocations = true}, report);
  report.Pass(std::to_string(t.calls) + " calls of " + std::to_string(t.callbacks) +
              " value callbacks: no heap allocation in any");
}

void NoFileIo(Module& module, const StrictOptions& options, Report& report) {
  if (!watch::Available()) {
    report.Skip("this build of panelhost cannot watch file opening (Linux only)");
    return;
  }
  const DriveTotals t = Drive(module, options, {.files = true}, report);
  report.Pass(std::to_string(t.calls) + " calls of " + std::to_string(t.callbacks) +
              " value callbacks: no file opened or closed in any (the " +
              std::to_string(t.handlers) + " click handlers opened " +
              std::to_string(t.handlerOpens) + " and closed " + std::to_string(t.handlerCloses) +
              ")");
}

// ---------------------------------------------------------------- life cycles

void Cycles(Module& module, const StrictOptions& options, Report& report) {
  // One host per gauge, with a fresh Gauge on it for each cycle. Cycle i runs i % 3 + 1 frames:
  // cycles 1 to 4 run 1, 2, 3 and 1 frame.
  std::size_t gauges = 0;
  for (GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    int before = -1;
    for (int i = 0; i < options.cycles; ++i) {
      Gauge g(harness.host(), module, h);
      const std::string what = "install/kill cycle " + std::to_string(i + 1);
      harness.Step(what, [&] {
        g.Install();
        g.Initialize();
        for (int f = 0; f <= i % 3; ++f) g.Frame();
        g.Kill();
      });
      ReportProblems(report, harness, what);
      // The baseline is taken after the first cycle, so descriptors opened once on first use do
      // not count. A negative count, where counting is unavailable, skips the comparison.
      if (i == 0) before = watch::OpenDescriptors();
    }
    const int after = watch::OpenDescriptors();
    if (before >= 0 && after > before) {
      report.Fail(harness.name(), "gauge header", "",
                  std::to_string(after - before) + " more open file descriptor(s) after " +
                      std::to_string(options.cycles) + " install/kill cycles");
    }
  }
  report.Pass(std::to_string(options.cycles) +
              " install/initialize/frames/kill cycles of each of " + std::to_string(gauges) +
              " gauge(s)");
}

// The second instance shares the first one's host. Installs and initializes are interleaved,
// clicks go only to the first instance's list, and the second keeps running after the first is
// killed.
void TwoInstances(Module& module, const StrictOptions&, Report& report) {
  std::size_t gauges = 0;
  for (GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    Gauge second(harness.host(), module, h);
    Gauge& first = harness.gauge();
    harness.Step("installing two instances", [&] {
      first.Install();
      second.Install();
      first.Initialize();
      second.Initialize();
    });
    harness.Step("frames of two instances", [&] {
      for (int i = 0; i < 3; ++i) {
        first.Frame();
        second.Frame();
      }
    });
    harness.Step("clicks on two instances", [&] {
      for (const gauge::MouseArea* a : ClickAreas(first.ActiveMouseList())) harness.Click(a);
      second.Frame();
      first.Frame();
    });
    harness.Step("killing the first of two instances", [&] { first.Kill(); });
    harness.Step("frames of the second instance after the first was killed", [&] {
      second.Frame();
      second.Frame();
    });
    harness.Step("killing the second instance", [&] { second.Kill(); });
    ReportProblems(report, harness, "two instances at once");
  }
  report.Pass("two instances of each of " + std::to_string(gauges) +
              " gauge(s) installed, updated, clicked and killed one after the other");
}

void ServiceOrder(Module& module, const StrictOptions&, Report& report) {
  std::size_t gauges = 0;
  for (GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    Gauge& g = harness.gauge();
    // The steps deliberately run in an order the host does not use. A crash is named by the step's
    // note, and host problems are reported at the end.
    harness.Step("draw, generate and service 6 before any update", [&] {
      g.Install();
      g.Draw();
      g.Generate();
      g.Callback(gauge::kServiceUpdating);
    });
    harness.Step("update before initialize", [&] { g.Update(); });
    harness.Step("initialize twice", [&] {
      g.Initialize();
      g.Initialize();
    });
    harness.Step("frames", [&] {
      g.Frame();
      g.Frame();
    });
    harness.Step("gauge callback with unused service ids", [&] {
      // Service ids 0 to 31 other than installed and killing, and then the all-ones id, each
      // followed by a frame.
      for (std::uint32_t id = 0; id < 32; ++id) {
        if (id != gauge::kServiceInstalled && id != gauge::kServiceKilling) g.Callback(id);
      }
      g.Callback(0xFFFFFFFFu);
      g.Frame();
    });
    harness.Step("kill, then install and kill without an update", [&] {
      g.Kill();
      g.Install();
      g.Kill();
    });
    harness.Step("install and kill without initialize, then a full life", [&] {
      g.Install();
      g.Update();
      g.Kill();
      g.Start(2);
      g.Kill();
    });
    ReportProblems(report, harness, "routines in unusual order");
  }
  report.Pass(
      "each of " + std::to_string(gauges) +
      " gauge(s) drawn before its update, updated before initialize, initialized twice, sent "
      "every unused gauge-callback service id and re-installed");
}

void ClicksBeforeUpdate(Module& module, const StrictOptions&, Report& report) {
  std::size_t gauges = 0;
  std::size_t clicked = 0;
  for (GaugeHeaderBase* h : module.gauges()) {
    ++gauges;
    Harness harness(module, h);
    Gauge& g = harness.gauge();
    // Clicks are not wrapped in Step, so each one is noted by hand to name the area if it crashes.
    harness.Step("the install routine", [&] { g.Install(); });
    const auto areas = ClickAreas(g.ActiveMouseList());
    clicked += areas.size();
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const std::string what =
          "click area " + std::to_string(i + 1) + " before initialize and update";
      Note(harness.name(), "mouse list", "handler", "the click handler of " + what);
      harness.Click(areas[i]);
    }
    harness.Step("initialize", [&] { g.Initialize(); });
    // The same areas are clicked again once initialize has run, but still before any frame.
    for (std::size_t i = 0; i < areas.size(); ++i) {
      Note(harness.name(), "mouse list", "handler",
           "the click handler of click area " + std::to_string(i + 1) + " before the first update");
      harness.Click(areas[i]);
    }
    harness.Step("frames after early clicks", [&] {
      g.Frame();
      g.Frame();
    });
    harness.Step("the kill routine", [&] { g.Kill(); });
    ReportProblems(report, harness, "clicks before the first update");
  }
  report.Pass(std::to_string(clicked) + " click area(s) of " + std::to_string(gauges) +
              " gauge(s) clicked before initialize and before the first update");
}

void ClickCycles(Module& module, const StrictOptions& options, Report& report) {
  // A negative count means descriptors cannot be counted, so the leak comparison below would mean
  // nothing.
  if (watch::OpenDescriptors() < 0) {
    report.Skip("open file descriptors cannot be counted on this platform");
    return;
  }
  std::size_t gauges = 0;
  std::size_t clicks = 0;
  for (GaugeHeaderBase* h : module.gauges()) {
    Harness harness(module, h);
    Gauge& g = harness.gauge();
    harness.Step("install", [&] { g.Start(1); });
    const auto areas = ClickAreas(g.ActiveMouseList());
    // A gauge without click areas is installed and killed but not counted in the gauges total.
    if (areas.empty()) {
      harness.Step("kill", [&] { g.Kill(); });
      continue;
    }
    ++gauges;
    int afterTwo = -1;
    // With cycles 5 this is 10 rounds, and with cycles 1 it is 4.
    const int rounds = 2 * std::max(2, options.cycles);  // even: toggles end as they began
    for (int round = 0; round < rounds; ++round) {
      const std::string what =
          "round " + std::to_string(round + 1) + " of clicks on every click area";
      Note(harness.name(), "mouse list", "handler", what);
      for (const gauge::MouseArea* a : areas) harness.Click(a);
      clicks += areas.size();
      harness.Step(what + ", then a frame", [&] { g.Frame(); });
      // The baseline is taken after round 2, so descriptors a handler opens once and keeps do not
      // count as a leak.
      if (round == 1) afterTwo = watch::OpenDescriptors();
    }
    const int end = watch::OpenDescriptors();
    if (end > afterTwo) {
      report.Fail(harness.name(), "mouse list", "handler",
                  std::to_string(end - afterTwo) + " more open file descriptor(s) after " +
                      std::to_string(rounds) +
                      " rounds of clicks than after 2: a descriptor leaks");
    }
    harness.Step("kill", [&] { g.Kill(); });
    ReportProblems(report, harness, "rounds of clicks");
  }
  // Skipped only when no gauge at all had a click area.
  if (gauges == 0) {
    report.Skip("no gauge has a click area");
    return;
  }
  report.Pass(std::to_string(clicks) + " clicks on every click area of " + std::to_string(gauges) +
              " gauge(s), with a frame after each round: no descriptor left open");
}

// ---------------------------------------------------------------- running checks

using CheckFn = void (*)(Module&, const StrictOptions&, Report&);

struct StrictCheck {
  const char* name;
  CheckFn run;
};

// Runs in this order. Selected matches these names against the prefixes given with the only
// option.
constexpr StrictCheck kStrictChecks[] = {
    {"hostile.values", HostileValues},
    {"records.untouched", RecordsUntouched},
    {"callbacks.no-allocation", NoAllocation},
    {"callbacks.no-file-io", NoFileIo},
    {"lifecycle.cycles", Cycles},
    {"lifecycle.two-instances", TwoInstances},
    {"lifecycle.service-order", ServiceOrder},
    {"lifecycle.clicks-before-update", ClicksBeforeUpdate},
    {"lifecycle.click-cycles", ClickCycles},
};

// What one check does with its module: load it fresh and run.
using Body = std::function<void(const Sink&)>;

// Load errors are handled apart from errors while running: a library that is not a gauge module is
// skipped, and any other load error fails. An exception during the run fails with the location of
// the last note, while crashes are left to Isolated.
void LoadAndRun(const std::string& path, const std::string& check, const Sink& sink,
                const std::function<void(Module&, const Sink&)>& run) {
  std::unique_ptr<Module> module;
  try {
    module = Module::Load(path);
  } catch (const NotAModule& e) {
    // A library beside the modules (the sound library): a note, not a failure.
    sink({check, Outcome::kSkip, "", "", "", e.what()});
    return;
  } catch (const std::exception& e) {
    sink({check, Outcome::kFail, "", "", "", e.what()});
    return;
  }
  try {
    run(*module, sink);
  } catch (const std::exception& e) {
    sink({check, Outcome::kFail, g_note != nullptr ? g_note->gauge : "",
          g_note != nullptr ? g_note->record : "", g_note != nullptr ? g_note->field : "",
          std::string("the check stopped: ") + e.what()});
  }
}

// A fresh empty working folder for one check.
class WorkFolder {
 public:
  WorkFolder() {
    // A single engine for the process, seeded once from the clock, so successive folders get
    // different names.
    static std::mt19937 random(
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code ec;
    // create_directory returns false for a name that already exists, so up to 100 random names are
    // tried. An empty path tells callers that no folder was made.
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path(ec) /
              ("panelhost_check_" + std::to_string(random()));
      if (std::filesystem::create_directory(path_, ec)) return;
    }
    path_.clear();
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) {
      // Gives the owner full rights on the folder first, so that remove_all can still empty it if
      // the check took them away.
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(path_, ec);
    }
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

#if !defined(_WIN32)

// Findings cross the pipe as length-prefixed fields.
void PutField(std::string& out, const std::string& s) {
  // Writes the length in decimal, a colon, then the bytes, so colons and newlines inside the text
  // need no escaping: "pass" becomes "4:pass".
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

// Loops over partial writes and gives up on an error. The parent then sees a truncated stream
// without the end mark.
void WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads decimal digits up to the colon, then that many bytes. For "5:hello3:abc" at 0 it yields
// "hello" and moves at to 7. A non-digit or a length past the data returns false.
bool GetField(const std::string& in, std::size_t& at, std::string& out) {
  const std::size_t colon = in.find(':', at);
  if (colon == std::string::npos) return false;
  std::size_t length = 0;
  for (std::size_t i = at; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    length = length * 10 + static_cast<std::size_t>(in[i] - '0');
  }
  if (colon + 1 + length > in.size()) return false;
  out = in.substr(colon + 1, length);
  at = colon + 1 + length;
  return true;
}

// The five signals a faulting module most likely raises are shown by name with the system's
// description; any other signal is shown by number.
std::string SignalName(int signal) {
  const char* description = strsignal(signal);
  switch (signal) {
    case SIGSEGV:
      return std::string("SIGSEGV (") + description + ")";
    case SIGBUS:
      return std::string("SIGBUS (") + description + ")";
    case SIGFPE:
      return std::string("SIGFPE (") + description + ")";
    case SIGILL:
      return std::string("SIGILL (") + description + ")";
    case SIGABRT:
      return std::string("SIGABRT (") + description + ")";
    default:
      return "signal " + std::to_string(signal) + " (" + description + ")";
  }
}

// Runs the body in a child process and passes its findings on; a child that
// dies, stops early or outlives the time limit becomes a crash finding that
// names the call it was making.
void Isolated(const std::string& check, const StrictOptions& options, const Body& body,
              const Sink& sink) {
  // Mapped before fork and shared, so the child's notes stay readable by the parent even after the
  // child dies.
  void* shared =
      mmap(nullptr, sizeof(CallNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    sink({check, Outcome::kFail, "", "", "", "cannot map memory for the check's process"});
    return;
  }
  auto* note = static_cast<CallNote*>(shared);
  std::memset(note, 0, sizeof *note);
  int fds[2];
  if (pipe(fds) != 0) {
    munmap(shared, sizeof(CallNote));
    sink({check, Outcome::kFail, "", "", "", "cannot make a pipe for the check's process"});
    return;
  }
  WorkFolder folder;
  if (folder.path().empty()) {
    munmap(shared, sizeof(CallNote));
    close(fds[0]);
    close(fds[1]);
    sink({check, Outcome::kFail, "", "", "", "cannot make a working folder for the check"});
    return;
  }
  // Flushed before fork, so that output still buffered is not copied into the child and written
  // twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    munmap(shared, sizeof(CallNote));
    sink({check, Outcome::kFail, "", "", "", "cannot start the check's process"});
    return;
  }
  if (pid == 0) {
    // The child closes its read end, and its notes now go to shared memory. A failed change of
    // folder exits with status 3, which the parent reports as a nonzero exit.
    close(fds[0]);
    g_note = note;
    if (chdir(folder.path().c_str()) != 0) _exit(3);
    // Each finding is sent at once as "F" and six fields, with the outcome as its integer value,
    // so findings made before a crash still reach the parent.
    body([&](const Finding& f) {
      std::string out = "F";
      PutField(out, f.check);
      PutField(out, std::to_string(static_cast<int>(f.outcome)));
      PutField(out, f.gauge);
      PutField(out, f.record);
      PutField(out, f.field);
      PutField(out, f.message);
      WriteAll(fds[1], out);
    });
    // The end mark tells the parent that the body ran to completion; without it, even exit status
    // 0 is reported as a crash.
    WriteAll(fds[1], "E");
    close(fds[1]);
    // _exit skips destructors and atexit handlers, so the child's copy of folder does not delete
    // the directory while the parent still owns it.
    _exit(0);
  }
  // With its own write end closed, the parent reads end-of-file once the child has closed or lost
  // its end.
  close(fds[1]);
  std::string received;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool timedOut = false;
  // Polls in slices of at most one second until the deadline. Interrupted calls are retried, and
  // end-of-file or a read error ends the loop.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // The child is killed only on timeout. Otherwise end-of-file has been seen, and waitpid below
  // reaps the child.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // Findings are passed on in order until the end mark or the first malformed record. Whatever the
  // child sent before dying still appears.
  std::size_t at = 0;
  bool finished = false;
  while (at < received.size()) {
    if (received[at] == 'E') {
      finished = true;
      break;
    }
    if (received[at] != 'F') break;
    ++at;
    std::string fields[6];
    bool ok = true;
    for (std::string& field : fields) ok = ok && GetField(received, at, field);
    if (!ok) break;
    const int outcome = std::atoi(fields[1].c_str());
    // The integer is clamped to 0..4 before the cast, so a bad number still yields a defined
    // outcome.
    sink({fields[0], static_cast<Outcome>(std::clamp(outcome, 0, 4)), fields[2], fields[3],
          fields[4], fields[5]});
  }
  const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Any child that did not send the end mark, or did not exit with 0, becomes one crash finding.
  // The cause is tested in order: timeout, signal, nonzero exit, then a clean exit that stopped
  // early.
  if (!finished || !exitedCleanly) {
    std::string how;
    if (timedOut) {
      how = "did not finish within " + std::to_string(options.timeoutSeconds) +
            " s and was stopped (a hang?)";
    } else if (WIFSIGNALED(status)) {
      how = "crashed with " + SignalName(WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      how = "stopped with exit status " + std::to_string(WEXITSTATUS(status)) +
            " (a sanitizer report or an abort; see the error output)";
    } else {
      how = "stopped before it finished";
    }
    // The shared note still holds the child's last call, so the crash finding names it.
    std::string call = note->call;
    sink({check, Outcome::kCrash, note->gauge, note->record, note->field,
          "the check " + how + (call.empty() ? std::string() : " during " + call)});
  }
  munmap(shared, sizeof(CallNote));
}

#endif

// Runs the body in this process: from a fresh working folder, without
// protection from a crash.
void InProcess(const std::string& check, const Body& body, const Sink& sink) {
  // Crashes are not contained here. The working directory is changed for the body and restored
  // afterwards, and a missing folder fails the check before anything runs.
  WorkFolder folder;
  std::error_code ec;
  const std::filesystem::path previous = std::filesystem::current_path(ec);
  if (!folder.path().empty()) std::filesystem::current_path(folder.path(), ec);
  if (folder.path().empty() || ec) {
    sink({check, Outcome::kFail, "", "", "", "cannot make a working folder for the check"});
    return;
  }
  CallNote note{};
  // A local note lets Note work as in a child process. It is cleared afterwards so that later
  // notes are dropped.
  g_note = &note;
  try {
    body(sink);
  } catch (const std::exception& e) {
    sink({check, Outcome::kFail, "", "", "", std::string("the check stopped: ") + e.what()});
  }
  g_note = nullptr;
  std::filesystem::current_path(previous, ec);
}

// The isolate option chooses a child process on POSIX systems; Windows builds always run in
// process.
void RunBody(const std::string& check, const StrictOptions& options, const Body& body,
             const Sink& sink) {
#if !defined(_WIN32)
  if (options.isolate) {
    Isolated(check, options, body, sink);
    return;
  }
#else
  (void)options;  // no fork: every check runs in this process
#endif
  InProcess(check, body, sink);
}

// Matching is by prefix, so "lifecycle." selects all five lifecycle checks and an empty list
// selects every check.
bool Selected(const StrictOptions& options, const std::string& check) {
  if (options.only.empty()) return true;
  return std::any_of(options.only.begin(), options.only.end(),
                     [&](const std::string& prefix) { return check.rfind(prefix, 0) == 0; });
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04X", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

// Crashes count as failures; warnings and skips do not.
int ModuleReport::Failures() const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.outcome == Outcome::kFail || f.outcome == Outcome::kCrash;
  }));
}

std::vector<std::string> StrictCheckNames() {
  std::vector<std::string> names;
  // Names in registry order, the same order CheckModule runs them.
  for (const StrictCheck& c : kStrictChecks) names.push_back(c.name);
  return names;
}

ModuleReport CheckModule(const std::string& path, const StrictOptions& options) {
  ModuleReport report;
  report.path = path;
  Sink sink = [&](const Finding& f) { report.findings.push_back(f); };
  // Each check runs in a working folder of its own: the module is found from anywhere.
  std::error_code ec;
  // Made absolute because every check runs from its own working folder. If that fails, the path is
  // used as given.
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  const std::string& file = ec ? path : absolute;

  // The module loads (its library entry runs) and has its exports.
  bool loaded = false;
  {
    const std::size_t before = report.findings.size();
    RunBody(
        "module.load", options,
        [&](const Sink& out) {
          LoadAndRun(file, "module.load", out, [](Module& m, const Sink& s) {
            s({"module.load", Outcome::kPass, "", "", "",
               "loaded; ImportTable and Linkage exported; " + std::to_string(m.gauges().size()) +
                   " gauge(s)"});
          });
        },
        sink);
    // Loaded only when the load step passed. A fail, a crash or a skip all mean the module did not
    // load.
    loaded = std::any_of(report.findings.begin() + static_cast<std::ptrdiff_t>(before),
                         report.findings.end(),
                         [](const Finding& f) { return f.outcome == Outcome::kPass; });
  }
  if (!loaded) {
    // A skipped load means a library that is not a gauge module. Its strict checks are left out
    // altogether rather than reported as skipped.
    const bool library = std::any_of(
        report.findings.begin(), report.findings.end(),
        [](const Finding& f) { return f.check == "module.load" && f.outcome == Outcome::kSkip; });
    if (options.strict && !library) {
      for (const StrictCheck& c : kStrictChecks) {
        if (Selected(options, c.name))
          sink({c.name, Outcome::kSkip, "", "", "", "the module did not load"});
      }
    }
    return report;
  }

  // The record rules, as plain validate checks them.
  int recordFailures = 0;
  {
    const std::size_t before = report.findings.size();
    RunBody(
        "records", options,
        [&](const Sink& out) {
          LoadAndRun(file, "records", out, [](Module& m, const Sink& s) {
            Note("", "records", "", "the record checks");
            const std::vector<Finding> findings = Validate(m);
            for (const Finding& f : findings) s(f);
            if (findings.empty())
              s({"records", Outcome::kPass, "", "", "", "every record rule holds"});
          });
        },
        sink);
    // Fails and crashes of the records step, a crash of its own process included. Any of them
    // skips every strict check below.
    recordFailures = static_cast<int>(
        std::count_if(report.findings.begin() + static_cast<std::ptrdiff_t>(before),
                      report.findings.end(), [](const Finding& f) {
                        return f.outcome == Outcome::kFail || f.outcome == Outcome::kCrash;
                      }));
  }
  if (!options.strict) return report;

  for (const StrictCheck& c : kStrictChecks) {
    if (!Selected(options, c.name)) continue;
    if (recordFailures != 0) {
      sink({c.name, Outcome::kSkip, "", "", "",
            "the records break " + std::to_string(recordFailures) +
                " rule(s); the module's code is run only on sound records"});
      continue;
    }
    const std::string name = c.name;
    const CheckFn run = c.run;
    RunBody(
        name, options,
        [&](const Sink& out) {
          LoadAndRun(file, name, out, [&](Module& m, const Sink& s) {
            Report r(name, s);
            run(m, options, r);
          });
        },
        sink);
  }
  return report;
}

// Mixes the random device with both halves of the clock. Taking the result modulo 10^9 keeps the
// printed --seed to at most nine digits.
std::uint32_t FreshSeed() {
  std::random_device device;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return (device() ^ static_cast<std::uint32_t>(now) ^ static_cast<std::uint32_t>(now >> 32)) %
         1000000000u;
}

std::string OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPass:
      return "pass";
    case Outcome::kFail:
      return "fail";
    case Outcome::kWarning:
      return "warning";
    case Outcome::kSkip:
      return "skip";
    case Outcome::kCrash:
      return "crash";
  }
  // Reached only for a value outside the enumerators, which is then shown as a failure.
  return "fail";
}

std::string DescribeLine(const Finding& f) {
  std::string label = OutcomeName(f.outcome);
  // Subtracting 32 turns lowercase ASCII letters into capitals. Every outcome name is lowercase
  // letters only, so "fail" becomes "FAIL".
  std::transform(label.begin(), label.end(), label.begin(),
                 [](char c) { return static_cast<char>(c - 32); });
  std::string out = label + " " + f.check + ": ";
  if (!f.gauge.empty()) out += "gauge \"" + f.gauge + "\", ";
  if (!f.record.empty()) out += f.record;
  if (!f.field.empty()) out += ", field " + f.field;
  if (!f.record.empty() || !f.field.empty()) out += ": ";
  return out + f.message;
}

// Built by hand with fixed indentation. An empty list prints as [] on the same line, and a list
// that is not empty gets a closing bracket on a line of its own.
std::string ReportsJson(const std::vector<ModuleReport>& reports, const StrictOptions& options) {
  std::ostringstream out;
  out << "{\n  \"seed\": " << options.seed
      << ",\n  \"strict\": " << (options.strict ? "true" : "false") << ",\n  \"modules\": [";
  for (std::size_t m = 0; m < reports.size(); ++m) {
    const ModuleReport& r = reports[m];
    out << (m == 0 ? "\n" : ",\n") << "    {\"path\": " << JsonString(r.path)
        << ", \"failures\": " << r.Failures() << ", \"findings\": [";
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
      const Finding& f = r.findings[i];
      out << (i == 0 ? "\n" : ",\n") << "      {\"check\": " << JsonString(f.check)
          << ", \"outcome\": " << JsonString(OutcomeName(f.outcome))
          << ", \"gauge\": " << JsonString(f.gauge) << ", \"record\": " << JsonString(f.record)
          << ", \"field\": " << JsonString(f.field) << ", \"message\": " << JsonString(f.message)
          << "}";
    }
    out << (r.findings.empty() ? "]}" : "\n    ]}");
  }
  out << (reports.empty() ? "]\n}\n" : "\n  ]\n}\n");
  return out.str();
}

int RunStrictValidate(const std::vector<std::string>& paths, const StrictOptions& options,
                      bool json) {
  std::vector<ModuleReport> reports;
  // The seed is printed before any module runs, so even a run that is interrupted can be repeated.
  if (!json && options.strict) {
    std::printf("panelhost validate --strict: seed %u (repeat with --seed %u)\n", options.seed,
                options.seed);
    std::fflush(stdout);
  }
  int failed = 0;
  for (const std::string& path : paths) {
    reports.push_back(CheckModule(path, options));
    const ModuleReport& r = reports.back();
    if (r.Failures() != 0) ++failed;
    if (!json) {
      // Text mode prints each module's findings as soon as it is checked. JSON is written once,
      // after every module.
      for (const Finding& f : r.findings)
        std::printf("%s: %s\n", path.c_str(), DescribeLine(f).c_str());
      const bool library = std::any_of(r.findings.begin(), r.findings.end(), [](const Finding& f) {
        return f.check == "module.load" && f.outcome == Outcome::kSkip;
      });
      // A skipped library gets its own closing line instead of ok or FAILED.
      if (library) {
        std::printf("%s: skipped: not a gauge module\n", path.c_str());
      } else {
        std::printf("%s: %s (%d failure(s))\n", path.c_str(), r.Failures() == 0 ? "ok" : "FAILED",
                    r.Failures());
      }
      std::fflush(stdout);
    }
  }
  if (json) std::fputs(ReportsJson(reports, options).c_str(), stdout);
  // Only libraries that are not gauge modules: nothing was validated.
  const bool anyModule = std::any_of(reports.begin(), reports.end(), [](const ModuleReport& r) {
    return std::none_of(r.findings.begin(), r.findings.end(), [](const Finding& f) {
      return f.check == "module.load" && f.outcome == Outcome::kSkip;
    });
  });
  // The exit status is 1 when any module failed, or when no file given was a gauge module;
  // otherwise it is 0.
  if (!anyModule) {
    std::fprintf(stderr, "panelhost: no gauge module among the files given\n");
    return 1;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace panelhost

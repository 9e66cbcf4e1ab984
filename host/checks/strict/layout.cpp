/*
 * Builds Layouts, which are lists of named fields, each with an offset, a size and a may-change
 * flag, for the module's record types, with places and sizes taken from offsetof and sizeof on
 * their definitions. Record adds a record's members under a prefix, and Variable adds an embedded
 * HostVariable. Words then turns each 4-byte step not yet covered into a "word at offset N" field
 * and sorts the whole list by offset. An element layout adds the common header and then its kind's
 * fields, and the kind's record size sets how far Words scans. Repeated records sit at multiples
 * of their size.
 */
#include "host/checks/strict/layout.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace panelhost::strict {

namespace {

using namespace gauge;

// A field of a record type, named like the member it is.
struct Member {
  // The offset is relative to the member's own record, and Record adds the base.
  std::uint32_t offset;
  std::uint32_t size;
  std::string name;
  // Only PANEL_HOST_MEMBER and a few direct Add calls set this to true.
  bool mayChange = false;
};

// The bytes a member of type T takes (a pointer's too: the record holds it).
template <typename T>
constexpr std::uint32_t kSizeOf = static_cast<std::uint32_t>(sizeof(T));

// Both macros read place, size and name from the type's own definition and differ only in
// mayChange; At is used at expansion time, after it is defined.
#define PANEL_MEMBER(type, member) \
  Member { At(offsetof(type, member)), kSizeOf<decltype(type::member)>, #member, false }
#define PANEL_HOST_MEMBER(type, member) \
  Member { At(offsetof(type, member)), kSizeOf<decltype(type::member)>, #member, true }

constexpr std::uint32_t At(std::size_t offset) { return static_cast<std::uint32_t>(offset); }

// Add appends without sorting; within this file only Words sorts a list.
void Add(Layout& l, std::uint32_t offset, std::uint32_t size, std::string name,
         bool mayChange = false) {
  l.push_back({offset, size, std::move(name), mayChange});
}

// Members of a record at `base`, named "prefix.member".
void Record(Layout& l, std::uint32_t base, const std::string& prefix,
            std::initializer_list<Member> members) {
  for (const Member& m : members) {
    // An empty prefix leaves the bare member name; otherwise names read like "source.value".
    Add(l, base + m.offset, m.size, prefix.empty() ? m.name : prefix + "." + m.name, m.mayChange);
  }
}

// The bytes of a record of `size` bytes at `base` that no field covers yet, as
// words "prefix word at offset N"; then every field in offset order.
void Words(Layout& l, std::uint32_t base, std::uint32_t size, const std::string& prefix = "") {
  Layout words;
  // Only the first byte of each 4-byte step is tested, against every field already in l whatever
  // record it came from. A 2-byte field at offset 4 covers the word at 4, and if nothing else
  // covers offset 8 that step becomes "word at offset 8".
  for (std::uint32_t o = 0; o < size; o += 4) {
    const bool covered = std::any_of(l.begin(), l.end(), [&](const Field& f) {
      return base + o >= f.offset && base + o < f.offset + f.size;
    });
    if (!covered) {
      const std::string word = "word at offset " + std::to_string(o);
      Add(words, base + o, 4, prefix.empty() ? word : prefix + " " + word);
    }
  }
  // The new words are kept apart until the scan ends and then appended. The stable sort keeps
  // fields that share an offset in the order they were added.
  l.insert(l.end(), words.begin(), words.end());
  std::stable_sort(l.begin(), l.end(),
                   [](const Field& a, const Field& b) { return a.offset < b.offset; });
}

// A HostVariable embedded at `at`: the host fills its storage address and
// value; its two zero fields (the second a double) are named by offset.
void Variable(Layout& l, std::uint32_t at, const std::string& name) {
  // token must stay as loaded, while raw and value are host-filled.
  Record(l, at, name,
         {PANEL_MEMBER(HostVariable, token), PANEL_HOST_MEMBER(HostVariable, raw),
          PANEL_HOST_MEMBER(HostVariable, value)});
  // The sizes come from the members themselves, so the double at zero20 is compared at its full
  // width.
  Add(l, at + At(offsetof(HostVariable, zero8)), kSizeOf<decltype(HostVariable::zero8)>,
      name + " word at offset " + std::to_string(offsetof(HostVariable, zero8)));
  Add(l, at + At(offsetof(HostVariable, zero20)), kSizeOf<decltype(HostVariable::zero20)>,
      name + " word at offset " + std::to_string(offsetof(HostVariable, zero20)));
}

// The fields a kind adds to the element header; returns the record's size.
std::uint32_t Needle(Layout& l, bool v610) {
  // The 610 and 700 needles list different members at their own offsets, and the returned size
  // follows the version.
  if (v610) {
    // The embedded variable goes in first; the caller's Words puts everything in offset order.
    Variable(l, At(offsetof(NeedleElement610, source)), "source");
    Record(l, 0, "",
           {PANEL_MEMBER(NeedleElement610, callback), PANEL_MEMBER(NeedleElement610, startX),
            PANEL_MEMBER(NeedleElement610, startY), PANEL_MEMBER(NeedleElement610, calibration),
            PANEL_MEMBER(NeedleElement610, calibrationCount)});
    return sizeof(NeedleElement610);
  }
  Variable(l, At(offsetof(NeedleElement700, source)), "source");
  Record(
      l, 0, "",
      {PANEL_MEMBER(NeedleElement700, calibration),
       PANEL_MEMBER(NeedleElement700, calibrationCount), PANEL_MEMBER(NeedleElement700, callback)});
  return sizeof(NeedleElement700);
}

std::uint32_t String(Layout& l) {
  // Each of the three variables gets its own prefix, so their fields stay apart in the findings.
  Variable(l, At(offsetof(StringElement700, source1)), "source1");
  Variable(l, At(offsetof(StringElement700, source2)), "source2");
  Variable(l, At(offsetof(StringElement700, source3)), "source3");
  // The host hands over the text buffer; the callback may change the text colour.
  Record(
      l, 0, "",
      {PANEL_HOST_MEMBER(StringElement700, text), PANEL_MEMBER(StringElement700, boxWidth),
       PANEL_MEMBER(StringElement700, boxHeight), PANEL_HOST_MEMBER(StringElement700, textColour),
       PANEL_MEMBER(StringElement700, colour2), PANEL_MEMBER(StringElement700, colour3),
       PANEL_MEMBER(StringElement700, fontFace), PANEL_MEMBER(StringElement700, fontWeight),
       PANEL_MEMBER(StringElement700, charset), PANEL_MEMBER(StringElement700, textFormat),
       PANEL_MEMBER(StringElement700, charCount), PANEL_MEMBER(StringElement700, callback)});
  return sizeof(StringElement700);
}

std::uint32_t Icon(Layout& l) {
  Variable(l, At(offsetof(IconElement700, source)), "source");
  Record(l, 0, "",
         {PANEL_MEMBER(IconElement700, selectionMode),
          PANEL_MEMBER(IconElement700, selectionParameter),
          PANEL_MEMBER(IconElement700, bitmapCount), PANEL_MEMBER(IconElement700, callback)});
  return sizeof(IconElement700);
}

std::uint32_t Slider(Layout& l) {
  Variable(l, At(offsetof(SliderElement700, xSource)), "xSource");
  Variable(l, At(offsetof(SliderElement700, ySource)), "ySource");
  Record(l, 0, "", {PANEL_MEMBER(SliderElement700, yScale)});
  return sizeof(SliderElement700);
}

std::uint32_t StaticImage(Layout& l, bool v610, bool isRoot) {
  // The root's first run-time word holds the host's address after install.
  const std::uint32_t runtime = At(offsetof(StaticImageElement700, runtime));
  // Only the root's word may change, and in other static images it must stay as loaded. Its offset
  // comes from the 700 record for both versions.
  Add(l, runtime, 4, "word at offset " + std::to_string(runtime), isRoot);
  return v610 ? sizeof(StaticImageElement610) : sizeof(StaticImageElement700);
}

// The returned size bounds the scan for unnamed words.
std::uint32_t KindFields(Layout& l, const ElementHeader* e, bool v610, bool isRoot) {
  switch (e->kind) {
    case kStaticImage:
      return StaticImage(l, v610, isRoot);
    case kNeedle:
      return Needle(l, v610);
    case kString:
      return String(l);
    case kIcon:
      return Icon(l);
    case kSlider:
      return Slider(l);
    default:
      // An unknown kind adds no fields, and its scan stops at the header's size.
      return sizeof(ElementHeader);
  }
}

}  // namespace

Layout ImportTableLayout(std::uint32_t entries) {
  Layout l;
  for (std::uint32_t n = 0; n < entries; ++n) {
    // Entry n starts at n * sizeof(ImportEntry), and only its address may change.
    Record(l, n * At(sizeof(ImportEntry)), "entry " + std::to_string(n),
           {PANEL_MEMBER(ImportEntry, id), PANEL_HOST_MEMBER(ImportEntry, address)});
  }
  return l;
}

Layout LinkageLayout(std::uint32_t gauges) {
  Layout l;
  Record(l, 0, "",
         {PANEL_MEMBER(LinkageHead, moduleId), PANEL_MEMBER(LinkageHead, init),
          PANEL_MEMBER(LinkageHead, deinit)});
  // Words covers LinkageHead alone; the gauge pointers are added after the sort, already in
  // ascending order.
  Words(l, 0, sizeof(LinkageHead));
  // i runs up to gauges inclusive, so 3 gauges yield gauges[0] to gauges[3], with the last being
  // the null end; each slot is 4 bytes.
  for (std::uint32_t i = 0; i <= gauges; ++i) {
    Add(l, At(sizeof(LinkageHead)) + 4 * i, 4, "gauges[" + std::to_string(i) + "]");
  }
  return l;
}

Layout GaugeHeaderLayout(bool v610) {
  Layout l;
  Record(l, 0, "",
         {PANEL_MEMBER(GaugeHeaderBase, version), PANEL_MEMBER(GaugeHeaderBase, name),
          PANEL_MEMBER(GaugeHeaderBase, elements), PANEL_MEMBER(GaugeHeaderBase, query),
          PANEL_MEMBER(GaugeHeaderBase, install), PANEL_MEMBER(GaugeHeaderBase, initialize),
          PANEL_MEMBER(GaugeHeaderBase, update), PANEL_MEMBER(GaugeHeaderBase, generate),
          PANEL_MEMBER(GaugeHeaderBase, draw), PANEL_MEMBER(GaugeHeaderBase, kill),
          PANEL_MEMBER(GaugeHeaderBase, defaultWidth)});
  // Only the 700 header has mouseAreas and callback, and Words then scans to the size of the
  // matching header version.
  if (!v610) {
    Record(l, 0, "",
           {PANEL_MEMBER(GaugeHeader700, mouseAreas), PANEL_MEMBER(GaugeHeader700, callback)});
  }
  Words(l, 0, v610 ? sizeof(GaugeHeader610) : sizeof(GaugeHeader700));
  return l;
}

Layout ElementLayout(const ElementHeader* e, bool v610, bool isRoot) {
  Layout l;
  Record(l, 0, "",
         {PANEL_MEMBER(ElementHeader, kind), PANEL_MEMBER(ElementHeader, bitmapId),
          PANEL_MEMBER(ElementHeader, x), PANEL_MEMBER(ElementHeader, y),
          PANEL_MEMBER(ElementHeader, pivotX), PANEL_MEMBER(ElementHeader, pivotY),
          PANEL_MEMBER(ElementHeader, owner), PANEL_MEMBER(ElementHeader, children),
          PANEL_MEMBER(ElementHeader, failures), PANEL_MEMBER(ElementHeader, drawFlags)});
  // KindFields runs as an argument before Words scans, so the kind's fields are already in l when
  // the gaps are sought.
  Words(l, 0, KindFields(l, e, v610, isRoot));
  return l;
}

Layout PointerListLayout(std::uint32_t entries) {
  Layout l;
  // Entries are 4-byte slots at 4 * i, and none is marked as changeable.
  for (std::uint32_t i = 0; i < entries; ++i) Add(l, 4 * i, 4, "entry " + std::to_string(i));
  return l;
}

Layout FailureListLayout(std::uint32_t entries) {
  Layout l;
  for (std::uint32_t n = 0; n < entries; ++n) {
    Record(l, n * At(sizeof(FailureBinding)), "entry " + std::to_string(n),
           {PANEL_MEMBER(FailureBinding, key), PANEL_MEMBER(FailureBinding, action)});
  }
  return l;
}

Layout CalibrationLayout(std::uint32_t points) {
  Layout l;
  for (std::uint32_t p = 0; p < points; ++p) {
    // Points are named from 1 ("point 1"), while import and failure entries count from 0.
    Record(l, p * At(sizeof(NeedleCalibrationPoint)), "point " + std::to_string(p + 1),
           {PANEL_MEMBER(NeedleCalibrationPoint, x), PANEL_MEMBER(NeedleCalibrationPoint, y),
            PANEL_MEMBER(NeedleCalibrationPoint, value),
            PANEL_MEMBER(NeedleCalibrationPoint, degrees)});
  }
  return l;
}

Layout MouseListLayout(std::uint32_t records) {
  Layout l;
  for (std::uint32_t i = 0; i < records; ++i) {
    const std::uint32_t base = i * At(sizeof(MouseArea));
    // Areas are named from 1, so the record at offset 0 is "area 1".
    const std::string area = "area " + std::to_string(i + 1);
    Record(l, base, area,
           {PANEL_MEMBER(MouseArea, kind), PANEL_MEMBER(MouseArea, x), PANEL_MEMBER(MouseArea, y),
            PANEL_MEMBER(MouseArea, width), PANEL_MEMBER(MouseArea, height),
            PANEL_MEMBER(MouseArea, cursor), PANEL_MEMBER(MouseArea, helpId),
            PANEL_MEMBER(MouseArea, eventMask), PANEL_MEMBER(MouseArea, handler)});
    // Words runs per area so that each area's gaps carry that area's prefix; each call sorts the
    // whole list again, and earlier areas stay ahead because their offsets are lower.
    Words(l, base, sizeof(MouseArea), area);
  }
  return l;
}

std::uint32_t RecordSize(const Layout& l) {
  // The result is the furthest field end, not the sum of the sizes; an empty layout gives 0.
  std::uint32_t end = 0;
  for (const Field& f : l) end = std::max(end, f.offset + f.size);
  return end;
}

}  // namespace panelhost::strict

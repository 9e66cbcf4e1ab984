// Mouse lists: a version-700 header's list, and the one a version-610 gauge's
// install routine registers (install and kill are run to see it).
#include <cstring>

#include "host/checks/records/checker.h"
#include "host/core/names.h"
#include "host/core/walk.h"

namespace panelhost::records {

namespace {

// A copy of a record's bytes, written back when it goes out of scope.
class KeptBytes {
 public:
  // The bytes are copied at construction. With size 0, nothing is saved and nothing is written
  // back.
  KeptBytes(void* record, std::size_t size)
      : record_(static_cast<std::uint8_t*>(record)), saved_(record_, record_ + size) {}
  ~KeptBytes() {
    if (!saved_.empty()) std::memcpy(record_, saved_.data(), saved_.size());
  }
  // Copying is deleted, so each saved block is written back exactly once.
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;

 private:
  std::uint8_t* record_;
  std::vector<std::uint8_t> saved_;
};

}  // namespace

void Checker::CheckMouseList(gauge::MouseArea* list, const std::string& what) {
  // depth is shared across the records so parents and their ends can be paired.
  const std::span<gauge::MouseArea> records = walk::MouseRecords(m_, list);
  int depth = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A false return means the list ended, either at its end record or at a kind that cannot be
    // read past.
    if (!CheckMouseRecord(records[i], i, what + " record " + std::to_string(i + 1), depth)) return;
  }
  // Getting past the loop means every record the walk returned was read without reaching an end.
  // The label names the position just after them.
  Fail(rule::kMouseList, what + " record " + std::to_string(records.size() + 1), "kind",
       "the list has no end record (kind 0)");
}

bool Checker::CheckMouseRecord(const gauge::MouseArea& a, std::size_t i, const std::string& record,
                               int& depth) {
  const bool boxZero = a.x == 0 && a.y == 0 && a.width == 0 && a.height == 0;
  // Only the first record must be an outer parent with a zero box.
  if (i == 0 && (a.kind != gauge::kMouseParent || !boxZero)) {
    Fail(rule::kMouseList, record, "kind",
         "the list begins with an outer parent whose box is (0, 0, 0, 0)");
  }
  Zero(a.zero32, rule::kMouseRecord, record, "word at offset 32");
  Zero(a.zero40, rule::kMouseRecord, record, "word at offset 40");
  switch (a.kind) {
    // A parent opens a level: parent, click area, end of parent, end of list runs depth 1, 1, 0
    // and then ends balanced.
    case gauge::kMouseParent:
      ++depth;
      if (a.cursor != gauge::kNoCursor)
        Fail(rule::kMouseRecord, record, "cursor", "parents have cursor 0xFFFFFFFF");
      if (a.eventMask != 0)
        Fail(rule::kMouseRecord, record, "eventMask", "parents have no event mask");
      if (a.handler != nullptr)
        Fail(rule::kMouseRecord, record, "handler", "parents have no handler");
      return true;
    case gauge::kMouseClickArea:
      CheckClickArea(a, record, depth);
      return true;
    case gauge::kMouseEndOfParent:
    case gauge::kMouseEndOfList:
      if (a.cursor != gauge::kNoCursor)
        Fail(rule::kMouseRecord, record, "cursor", "end records have cursor 0xFFFFFFFF");
      if (a.helpId != 0 || a.eventMask != 0 || a.handler != nullptr || !boxZero) {
        Fail(rule::kMouseRecord, record, "kind",
             "end records are zero apart from the kind and cursor");
      }
      if (a.kind == gauge::kMouseEndOfParent) {
        // The decrement happens before the test, so an unmatched end leaves depth negative for the
        // records after it.
        if (--depth < 0)
          Fail(rule::kMouseList, record, "kind", "end of parent without an open parent");
        return true;
      }
      // Parents still open at the end of the list are reported with their count.
      if (depth != 0)
        Fail(rule::kMouseList, record, "kind",
             std::to_string(depth) + " parent(s) not ended before the end of the list");
      return false;
    // An unknown kind stops the read, since its layout is unknown.
    default:
      Fail(rule::kMouseList, record, "kind", "unknown mouse record kind " + std::to_string(a.kind));
      return false;
  }
}

void Checker::CheckClickArea(const gauge::MouseArea& a, const std::string& record, int depth) {
  // depth 0 means no parent is open around this area.
  if (depth == 0) Fail(rule::kMouseList, record, "kind", "a click area outside any parent");
  if (a.cursor != gauge::kCursorStepUp && a.cursor != gauge::kCursorStepDown &&
      a.cursor != gauge::kCursorButton)
    Fail(rule::kMouseRecord, record, "cursor",
         "click areas use cursor 1, 2 or 5, found " + Hex(a.cursor));
  if (a.helpId != 0) Fail(rule::kMouseRecord, record, "helpId", "click areas carry no help id");
  // Only a left click alone, or a left click together with left held, is accepted.
  if (a.eventMask != gauge::kMouseLeftClick &&
      a.eventMask != (gauge::kMouseLeftClick | gauge::kMouseLeftHeld)) {
    Fail(rule::kMouseRecord, record, "eventMask",
         "expected 0x20000000 or 0x20200000, found " + Hex(a.eventMask));
  }
  if (a.width <= 0 || a.height <= 0)
    Fail(rule::kMouseRecord, record, "width/height", "a click area needs a box");
  // A click area must have a handler inside the module.
  Code(reinterpret_cast<const void*>(a.handler), true, rule::kMouseRecord, record, "handler");
}

// A version-610 gauge installs its mouse list from its install routine: run
// install and kill on a host of our own and check what they hand over.
void Checker::CheckMouseList610(gauge::GaugeHeaderBase* h) {
  // Attaching a host writes its addresses into the ImportTable, and install
  // fills the root's host word (and a faulty module may write more there):
  // both records go back to the bytes they held, so validating changes nothing.
  const std::span<gauge::ImportEntry> entries = walk::ImportEntries(m_);
  // Declared before host and g, so it is destroyed after them. The ImportTable bytes are restored
  // once both are gone.
  const KeptBytes imports(entries.data(), entries.size_bytes());
  constexpr std::size_t kRootBytes = sizeof(gauge::StaticImageElement610);
  // The root is saved only when a whole 610 static image lies inside. Otherwise size 0 saves
  // nothing.
  const KeptBytes root(h->elements[0], m_.Contains(h->elements[0], kRootBytes) ? kRootBytes : 0);
  Host host;
  // Install needs a host attached to the module first.
  host.Attach(m_);
  Gauge g(host, m_, h);
  g.Install();
  gauge::MouseArea* list = g.ActiveMouseList();
  if (list == nullptr) {
    Fail(rule::kMouseInstall610, "install routine", "MouseListRegister",
         "install registered no mouse list");
  } else {
    // The address install handed over must be the root's host word plus 4.
    if (g.MouseInstallAddress() != g.hostWord() + 4) {
      Fail(rule::kMouseInstall610, "install routine", "MouseListInstall",
           "expected the root's host word plus 4 (" + Hex(g.hostWord() + 4) + "), found " +
               Hex(g.MouseInstallAddress()));
    }
    // Only the first record is bounds-checked here. The walk in CheckMouseList reads the rest.
    if (m_.Contains(list, sizeof *list)) {
      CheckMouseList(list, "registered mouse list");
    } else {
      Fail(rule::kMouseInstall610, "install routine", "MouseListRegister",
           "the list lies outside the module");
    }
  }
  // Kill runs even when install registered nothing, so a leftover registration is still reported.
  g.Kill();
  if (g.ActiveMouseList() != nullptr) {
    Fail(rule::kMouseInstall610, "kill routine", "MouseListUnregister",
         "kill left the mouse list registered");
  }
  // Each problem the host noted while running the routines becomes its own finding.
  for (const std::string& p : host.problems()) Fail(rule::kMouseInstall610, "routines", "", p);
}

}  // namespace panelhost::records

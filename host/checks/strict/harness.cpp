/*
 * Runs one gauge instance on a host of its own: the constructor taps the module's services into
 * that host and then builds the Gauge, and the destructor detaches the tap. CallValue refreshes an
 * element's source variables, makes the gauge the host's current one for the call alone, and for a
 * string hands over a per-element buffer with guard bytes past its limit, then reads back
 * termination and overrun. Click sends each accepted event bit to a handler in the same way. Host
 * problems pile up until TakeProblems takes them.
 */
#include "host/checks/strict/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/checks/isolation.h"
#include "host/checks/strict/services.h"
#include "host/core/walk.h"

namespace panelhost::strict {

namespace {

// Each string element's buffer has this many bytes, and the guard fill and the overrun scan both
// run to its end.
constexpr std::size_t kTextBytes = 2048;
// Every byte past the limit is set to this before a call, so any other byte found there counts as
// written by the callback.
constexpr char kGuard = '\x7F';

// A module's text, quoted, with bytes that are not printable escaped.
std::string Quoted(const char* p, std::size_t n) {
  std::string out = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    // Quotes and backslashes are escaped along with unprintable bytes so the quoting stays
    // unambiguous; a tab shows as \x09.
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

// The gauge the host is calling, for the services the module calls back.
class Active {
 public:
  // The host's current gauge is saved before it is replaced, so nested scopes each restore the one
  // that was current before them.
  Active(Host& host, Gauge& g) : host_(host), saved_(host.active()) { host.SetActive(&g); }
  ~Active() { host_.SetActive(saved_); }
  Active(const Active&) = delete;
  Active& operator=(const Active&) = delete;

 private:
  Host& host_;
  Gauge* saved_;
};

}  // namespace

// h must be non-null because its name and version are read here. lookedUp_ and host_ are declared
// before gauge_, so both exist when the tap is attached and the Gauge is built.
Harness::Harness(Module& module, gauge::GaugeHeaderBase* h)
    : module_(module), name_(h->name), v610_(h->version == gauge::kGaugeVersion610) {
  AttachTapped(host_, module, &lookedUp_);
  gauge_ = std::make_unique<Gauge>(host_, module, h);
}

Harness::~Harness() { DetachTapped(); }

void Harness::Step(const std::string& what, const std::function<void()>& step) {
  Note(name_, "gauge header", "", what);
  step();
}

CallResult Harness::CallValue(gauge::ElementHeader* e, bool count) {
  CallResult result;
  // Each source variable is refreshed first, so the callback reads current host values.
  for (gauge::HostVariable* v : walk::SourcesOf(e, v610_)) host_.Refresh(*v);
  std::size_t limit = 0;
  std::vector<char>* text = GuardText(e, limit);
  {
    Active active(host_, *gauge_);
    // Counting is armed inside the Active scope and around the callback alone, so the refresh and
    // the buffer setup are not counted.
    if (count) watch::Arm();
    walk::CallValue(e, v610_);
    if (count) result.counts = watch::Disarm();
  }
  if (text != nullptr) ReadText(*text, limit, result);
  return result;
}

// A string's text buffer: zero up to its character count and NUL, guard
// bytes behind; null for other kinds.
std::vector<char>* Harness::GuardText(gauge::ElementHeader* e, std::size_t& limit) {
  // Only string elements get a buffer; for other kinds limit is left as the caller set it.
  if (e->kind != gauge::kString) return nullptr;
  auto* s = reinterpret_cast<gauge::StringElement700*>(e);
  // There is one buffer per element, zeroed only when it is made. Each call refills the guard
  // bytes, but the bytes below limit keep what the previous call left.
  std::vector<char>* text = &texts_[e];
  if (text->empty()) text->assign(kTextBytes, '\0');
  // A count of 12 gives limit 13, with guard bytes at 13 to 2047; a negative count gives limit 1.
  limit = static_cast<std::size_t>(std::clamp(s->charCount, 0, 1000)) + 1;
  std::fill(text->begin() + static_cast<std::ptrdiff_t>(limit), text->end(), kGuard);
  s->text = text->data();
  return text;
}

// What the callback left in the buffer: whether it ended within the count,
// how far past it the callback wrote, and the text as findings quote it.
void Harness::ReadText(std::vector<char>& text, std::size_t limit, CallResult& result) {
  result.textChecked = true;
  char* t = text.data();
  const char* nul = static_cast<const char*>(std::memchr(t, '\0', limit));
  result.terminated = nul != nullptr;
  // The scan runs from the end down to limit and stops at the highest byte that is not a guard
  // byte. With limit 13, a last write at byte 19 gives overrun 20 - 13 = 7.
  for (std::size_t i = kTextBytes; i > limit; --i) {
    if (t[i - 1] != kGuard) {
      result.overrun = i - limit;
      break;
    }
  }
  // The shown text stops at the NUL when there is one; otherwise it runs through the overrun,
  // capped at the buffer. Findings quote at most 64 bytes.
  const std::size_t shown = result.terminated ? static_cast<std::size_t>(nul - t)
                                              : std::min(limit + result.overrun, kTextBytes);
  result.text = Quoted(t, std::min<std::size_t>(shown, 64));
  // After a bad call the last byte within the limit is forced to NUL, so the reused buffer holds a
  // terminated text within the count again.
  if (!result.terminated || result.overrun != 0) t[limit - 1] = '\0';
}

std::vector<const gauge::MouseArea*> Harness::ClickAreas(Gauge& g) const {
  return walk::ClickAreas(module_, g.ActiveMouseList());
}

void Harness::Click(const gauge::MouseArea* a) {
  // A width below 1 counts as 1, so a zero-width area is clicked at its x itself; a width of 10
  // gives x + 5.
  const int x = a->x + std::max(a->width, 1) / 2;
  // Each accepted bit is sent as its own call, from bit 31 down, each under its own Active scope.
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if ((a->eventMask & bit) == 0) continue;
    Active active(host_, *gauge_);
    a->handler(static_cast<std::uint32_t>(x), bit);
  }
}

std::vector<std::string> Harness::TakeProblems() {
  // The list is copied and then cleared, so each problem is reported once.
  std::vector<std::string> p = host_.problems();
  host_.ClearProblems();
  return p;
}

void ReportProblems(Report& report, Harness& harness, const std::string& during) {
  for (const std::string& p : harness.TakeProblems()) {
    report.Fail(harness.name(), during, "", "the host noted: " + p);
  }
}

}  // namespace panelhost::strict

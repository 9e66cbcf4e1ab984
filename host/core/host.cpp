// The host side: services, variables, key events, and the gauge life cycle.
#include "host/core/host.h"

#include <algorithm>
#include <cstring>

#include "host/core/walk.h"

namespace panelhost {

namespace {

// The current host, set by Host's constructor and restored by its destructor; the service entry
// points reach the host only through this pointer.
Host* g_current = nullptr;

// Keeps the low 32 bits of an address: the width of the module's words and of trace arguments.
std::uint32_t Word(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The service entry points: each records the call and acts on the host.
using gauge::ElementHeader;
using gauge::GaugeHeaderBase;
using gauge::HostVariable;
using gauge::MouseArea;

// Element-list services act on the gauge the host is calling; a root that is
// not that gauge's is a module fault the host notes.
Gauge* ActiveFor(const char* service, ElementHeader* root) {
  // Host::Current() throws when no host exists; with a host but no active gauge, the fault is only
  // noted and null is returned.
  Host& host = Host::Current();
  Gauge* gauge = host.active();
  if (gauge == nullptr) {
    host.Problem(std::string(service) + " called outside any gauge routine");
    return nullptr;
  }
  if (gauge->root() != root) {
    host.Problem(std::string(service) + " called by gauge \"" + gauge->header()->name +
                 "\" with another element than its root");
    return nullptr;
  }
  return gauge;
}

// Query, Initialize, Generate, Draw and Kill only trace and check their caller; only Install and
// Update do work on the gauge.
void GAUGE_CALL ElementListQuery(ElementHeader* root) {
  Host::Current().Trace("ElementListQuery", {Word(root)});
  ActiveFor("ElementListQuery", root);
}
void GAUGE_CALL ElementListInstall(ElementHeader* root, std::uint32_t arg) {
  Host::Current().Trace("ElementListInstall", {Word(root), arg});
  if (Gauge* g = ActiveFor("ElementListInstall", root)) g->ServiceInstall(arg);
}
void GAUGE_CALL ElementListInitialize(ElementHeader* root) {
  Host::Current().Trace("ElementListInitialize", {Word(root)});
  ActiveFor("ElementListInitialize", root);
}
void GAUGE_CALL ElementListUpdate(ElementHeader* root) {
  Host::Current().Trace("ElementListUpdate", {Word(root)});
  if (Gauge* g = ActiveFor("ElementListUpdate", root)) g->ServiceUpdate();
}
void GAUGE_CALL ElementListGenerate(ElementHeader* root, std::uint32_t arg) {
  Host::Current().Trace("ElementListGenerate", {Word(root), arg});
  ActiveFor("ElementListGenerate", root);
}
void GAUGE_CALL ElementListDraw(ElementHeader* root) {
  Host::Current().Trace("ElementListDraw", {Word(root)});
  ActiveFor("ElementListDraw", root);
}
void GAUGE_CALL ElementListKill(ElementHeader* root) {
  Host::Current().Trace("ElementListKill", {Word(root)});
  ActiveFor("ElementListKill", root);
}
// The mouse services check the gauge header rather than the root; a call with no active gauge is
// noted in the same way.
void GAUGE_CALL MouseListInstall(MouseArea* list, GaugeHeaderBase* header, std::uint32_t address) {
  Host& host = Host::Current();
  host.Trace("MouseListInstall", {Word(list), Word(header), address});
  if (Gauge* g = host.active(); g != nullptr && g->header() == header) {
    g->ServiceMouseInstall(list, address);
  } else {
    host.Problem("MouseListInstall called with a gauge header that is not the active gauge's");
  }
}
void GAUGE_CALL MouseListRegister(MouseArea* list, GaugeHeaderBase* header) {
  Host& host = Host::Current();
  host.Trace("MouseListRegister", {Word(list), Word(header)});
  if (Gauge* g = host.active(); g != nullptr && g->header() == header) {
    g->ServiceMouseRegister(list, true);
  } else {
    host.Problem("MouseListRegister called with a gauge header that is not the active gauge's");
  }
}
void GAUGE_CALL MouseListUnregister(MouseArea* list, GaugeHeaderBase* header) {
  Host& host = Host::Current();
  host.Trace("MouseListUnregister", {Word(list), Word(header)});
  if (Gauge* g = host.active(); g != nullptr && g->header() == header) {
    g->ServiceMouseRegister(list, false);
  } else {
    host.Problem("MouseListUnregister called with a gauge header that is not the active gauge's");
  }
}
// A key event is recorded even when no gauge routine is running, because nothing here checks the
// active gauge.
void GAUGE_CALL TriggerKeyEvent(std::uint32_t event, std::uint32_t parameter) {
  Host::Current().Trace("TriggerKeyEvent", {event, parameter});
  Host::Current().OnKeyEvent(event, parameter);
}
// InitializeVariable and LookupVariable do the same thing: both bind the variable to the host's
// storage.
void GAUGE_CALL InitializeVariable(HostVariable* variable) {
  Host::Current().Trace("InitializeVariable", {Word(variable), variable->token});
  Host::Current().Refresh(*variable);
}
void GAUGE_CALL LookupVariable(HostVariable* variable) {
  Host::Current().Trace("LookupVariable", {Word(variable), variable->token});
  Host::Current().Refresh(*variable);
}

// constinit makes the table constant-initialized, so it is filled before any module can be
// attached, whatever the order of static initialization.
constinit gauge::HostServices g_services = [] {
  gauge::HostServices s{};
  s.ElementListQuery = &ElementListQuery;
  s.ElementListInstall = &ElementListInstall;
  s.ElementListInitialize = &ElementListInitialize;
  s.ElementListUpdate = &ElementListUpdate;
  s.ElementListGenerate = &ElementListGenerate;
  s.ElementListDraw = &ElementListDraw;
  s.ElementListKill = &ElementListKill;
  s.MouseListInstall = &MouseListInstall;
  s.MouseListRegister = &MouseListRegister;
  s.MouseListUnregister = &MouseListUnregister;
  s.TriggerKeyEvent = &TriggerKeyEvent;
  s.InitializeVariable = &InitializeVariable;
  s.LookupVariable = &LookupVariable;
  return s;
}();

}  // namespace

// ---------------------------------------------------------------- Host

Host::Host() : dataBlock_(kDataBlockBytes, 0), previous_(g_current) { g_current = this; }

// Restores the host that was current before this one, so hosts must be destroyed in the reverse
// order of their creation.
Host::~Host() { g_current = previous_; }

Host& Host::Current() {
  if (g_current == nullptr) throw Error("no host is running");
  return *g_current;
}

void Host::Attach(Module& module) {
  gauge::ImportEntry* entry = module.importTable();
  // Reads at most 64 entries and stops at an id of 0 or at the first entry not wholly inside the
  // module's image; entries with other ids are left as they are.
  for (int i = 0; i < 64 && module.Contains(entry, sizeof *entry) && entry->id != 0; ++i, ++entry) {
    if (entry->id == gauge::kImportHostServices) entry->address = &g_services;
    if (entry->id == gauge::kImportHostDataBlock) entry->address = dataBlock_.data();
  }
  ConnectSoundLibrary(*this);
  // The ImportTable is filled before the init hook runs, so an init hook can already reach the
  // services and the data block.
  module.CallInitHook();
}

void Host::SetVariable(std::uint32_t token, double value) { Storage(token) = value; }

double& Host::Storage(std::uint32_t token) {
  // Fast path: a small token that already has storage costs one vector index; tokens of 4096 and
  // above always go through the map.
  if (token < direct_.size() && direct_[token] != nullptr) return *direct_[token];
  double& storage = variables_[token];  // map nodes never move
  if (token < kDirectTokens) {
    // The direct table is allocated on the first small token, with its 4096 slots null until their
    // tokens get storage.
    if (direct_.empty()) direct_.assign(kDirectTokens, nullptr);
    direct_[token] = &storage;
  }
  return storage;
}

// Unlike Storage, this lookup creates nothing, so reading an unknown token leaves the map
// unchanged.
double Host::Variable(std::uint32_t token) const {
  auto it = variables_.find(token);
  return it == variables_.end() ? 0.0 : it->second;
}

void Host::SetDataWord(std::uint32_t byteOffset, std::int32_t value) {
  // The whole word must fit: offset 1020 is the last that passes, and 1021 throws. memcpy needs no
  // alignment and copies in the machine's byte order.
  if (byteOffset + 4 > dataBlock_.size()) throw Error("HostDataBlock offset out of range");
  std::memcpy(&dataBlock_[byteOffset], &value, 4);
}

std::int32_t Host::DataWord(std::uint32_t byteOffset) const {
  if (byteOffset + 4 > dataBlock_.size()) throw Error("HostDataBlock offset out of range");
  std::int32_t value;
  std::memcpy(&value, &dataBlock_[byteOffset], 4);
  return value;
}

void Host::SetFailure(std::uint32_t key, bool active) {
  // The key is erased first, so it is stored at most once: setting it active twice adds it once,
  // and clearing removes it.
  std::erase(failures_, key);
  if (active) failures_.push_back(key);
}

bool Host::FailureActive(std::uint32_t key) const {
  return std::find(failures_.begin(), failures_.end(), key) != failures_.end();
}

void Host::Trace(const char* service, std::initializer_list<std::uint32_t> args) {
  if (tracing_) trace_.push_back({service, args});
}

void Host::Refresh(gauge::HostVariable& variable) {
  // A token of 0 leaves the variable unbound: raw and value keep what the module put there.
  if (variable.token == 0) return;
  double& storage = Storage(variable.token);
  // raw lets the module reach the host's storage directly later, while value is a copy taken at
  // this moment.
  variable.raw = &storage;
  variable.value = storage;
}

void Host::OnKeyEvent(std::uint32_t id, std::uint32_t parameter) {
  // The event is recorded before the handler runs, so the handler sees it as keyEvents().back()
  // and may change variables in response.
  keyEvents_.push_back({id, parameter});
  if (keyEventHandler_) keyEventHandler_(*this, keyEvents_.back());
}

bool FailureBound(const Host& host, const gauge::ElementHeader& element, std::uint32_t action) {
  // True when any binding on the element has this action and its key is among the active failures;
  // other actions on the same key do not count.
  for (const gauge::FailureBinding& f : walk::FailureBindings(element)) {
    if (f.action == action && host.FailureActive(f.key)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- Gauge

namespace {

// Which gauge the host is calling into, restored on the way out.
class Calling {
 public:
  // Saves the gauge that was active and sets this one; the destructor puts the saved one back, so
  // services called after a routine returns see no active gauge and are reported.
  Calling(Host& host, Gauge* gauge) : host_(host), saved_(host.active()) { host.SetActive(gauge); }
  ~Calling() { host_.SetActive(saved_); }
  Calling(const Calling&) = delete;
  Calling& operator=(const Calling&) = delete;

 private:
  Host& host_;
  Gauge* saved_;
};

// The element text buffer: large enough that a 1024-character text and its NUL still end inside
// it, past a guard of at least 1047 bytes.
constexpr std::size_t kTextBufferBytes = 2048;  // beyond wsprintfA's 1024 + NUL
constexpr char kTextGuard = '\x7F';

// Whether the `n` bytes at `p` all still hold the guard. The whole guard is
// read on every update of every text, so it goes four vector blocks at a
// time without an early exit (it is almost always intact): 16-byte blocks
// everywhere, 32-byte ones where the processor has AVX2.
#define PANEL_GUARD_SCAN(BYTES)                                                           \
  using Block = unsigned char __attribute__((vector_size(BYTES), aligned(1), may_alias)); \
  const Block guard = Block{} + static_cast<unsigned char>(kTextGuard);                   \
  Block d0{}, d1{}, d2{}, d3{};                                                           \
  std::size_t i = 0;                                                                      \
  for (; i + 4 * sizeof(Block) <= n; i += 4 * sizeof(Block)) {                            \
    const auto* b = reinterpret_cast<const Block*>(p + i);                                \
    d0 |= b[0] ^ guard;                                                                   \
    d1 |= b[1] ^ guard;                                                                   \
    d2 |= b[2] ^ guard;                                                                   \
    d3 |= b[3] ^ guard;                                                                   \
  }                                                                                       \
  const Block diff = d0 | d1 | d2 | d3;                                                   \
  unsigned char rest = 0;                                                                 \
  for (; i < n; ++i) rest |= static_cast<unsigned char>(p[i] ^ kTextGuard);               \
  for (std::size_t k = 0; k < sizeof(Block); ++k) rest |= diff[k];                        \
  return rest == 0

// Each loop pass reads four blocks: for 100 bytes with 16-byte blocks, one pass covers 64 bytes
// and the other 36 are checked byte by byte. aligned(1) permits unaligned loads, and may_alias
// permits reading the char buffer through the vector type.
bool GuardIntactSse2(const char* p, std::size_t n) { PANEL_GUARD_SCAN(16); }
[[gnu::target("avx2")]] bool GuardIntactAvx2(const char* p, std::size_t n) { PANEL_GUARD_SCAN(32); }
#undef PANEL_GUARD_SCAN

// Decided once, at static initialization; __builtin_cpu_init must run before
// __builtin_cpu_supports when called this early.
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

bool GuardIntact(const char* p, std::size_t n) {
  return kHaveAvx2 ? GuardIntactAvx2(p, n) : GuardIntactSse2(p, n);
}

// One counter shared by every gauge and every host: install arguments run 0x1000, 0x1001 and so on
// across the whole process.
std::uint32_t NextInstallArgument() {
  static std::uint32_t next = 0x1000;
  return next++;
}

}  // namespace

Gauge::Gauge(Host& host, Module& module, gauge::GaugeHeaderBase* header)
    : host_(host), module_(module), header_(header) {
  // Every later member dereferences header_, so a null header is refused here.
  if (header == nullptr) throw Error(module.path() + ": no gauge header");
}

// Only a gauge still installed is killed; exceptions from the kill routine or its callback are
// swallowed.
Gauge::~Gauge() {
  if (installed_) {
    try {
      Kill();
    } catch (...) {  // a destructor must not throw; the host is being torn down
    }
  }
}

gauge::ElementHeader* Gauge::root() const { return header_->elements[0]; }

std::vector<gauge::ElementHeader*> Gauge::Children() const {
  const gauge::ElementHeader* r = root();
  if (r == nullptr) return {};
  const auto children = walk::Children(*r);
  return {children.begin(), children.end()};
}

gauge::ElementHeader* Gauge::Child(std::size_t index) const {
  auto children = Children();
  // Throws instead of returning null, so a test that names a missing child fails with a message.
  if (index >= children.size()) throw Error("gauge has no child " + std::to_string(index));
  return children[index];
}

// The address of instanceWord_, cut to 32 bits; the element-list install service stores it in the
// root.
std::uint32_t Gauge::hostWord() const { return Word(instanceWord_); }

gauge::MouseArea* Gauge::ActiveMouseList() const {
  // A version-700 gauge's own mouse list counts only while the gauge is installed; any other
  // version uses the list last registered through MouseListRegister.
  if (header_->version == gauge::kGaugeVersion700) {
    return installed_ ? reinterpret_cast<gauge::GaugeHeader700*>(header_)->mouseAreas : nullptr;
  }
  return registeredList_;
}

void Gauge::Install() {
  if (installed_) throw Error(std::string("gauge \"") + header_->name + "\" is already installed");
  {
    Calling calling(host_, this);
    // The argument is stored before the call, so the services called from the install routine can
    // already see it.
    installArgument_ = NextInstallArgument();
    header_->install(installArgument_);
    header_->query();
  }
  // If the install or query routine throws, installed_ stays false. The callback comes after the
  // scope is left because Callback sets the active gauge itself.
  installed_ = true;
  Callback(gauge::kServiceInstalled);
}

void Gauge::Initialize() {
  Calling calling(host_, this);
  header_->initialize();
}

void Gauge::Update() {
  Calling calling(host_, this);
  header_->update();
}

void Gauge::Generate() {
  Calling calling(host_, this);
  // The counter wraps from 0x7FFFFFFF back to 1, so it never reaches 0 or sets the top bit: the
  // first Generate passes 0x80000001.
  generates_ = generates_ == 0x7FFFFFFFu ? 1 : generates_ + 1;
  header_->generate(generateArgument());
}

void Gauge::Draw() {
  Calling calling(host_, this);
  header_->draw();
}

void Gauge::Kill() {
  // The killing callback runs while the gauge still counts as installed; installed_ is cleared
  // only after the kill routine returns.
  Callback(gauge::kServiceKilling);
  {
    Calling calling(host_, this);
    header_->kill();
  }
  installed_ = false;
}

void Gauge::Callback(std::uint32_t service) {
  // Only version-700 headers have a callback field; any other version returns without a call.
  if (header_->version != gauge::kGaugeVersion700) return;
  auto* h700 = reinterpret_cast<gauge::GaugeHeader700*>(header_);
  if (h700->callback == nullptr) return;
  Calling calling(host_, this);
  h700->callback(Word(header_), service, 0);
}

void Gauge::Frame() {
  // The order is fixed: variables and values are refreshed before the updating callback, and
  // generate and draw see the results.
  Update();
  Callback(gauge::kServiceUpdating);
  Generate();
  Draw();
}

void Gauge::Start(int frames) {
  Install();
  Initialize();
  for (int i = 0; i < frames; ++i) Frame();
}

bool Gauge::Click(int x, int y, std::uint32_t event) {
  const gauge::MouseArea* a = walk::ClickAreaAt(ActiveMouseList(), x, y, event);
  // Event 0 reports no click even when an area holds the point. The handler receives the x
  // coordinate and the event.
  if (a == nullptr || event == 0) return false;
  Calling calling(host_, this);
  a->handler(static_cast<std::uint32_t>(x), event);
  return true;
}

const ElementState& Gauge::State(const gauge::ElementHeader* element) const {
  // An element that has never been updated gets a shared default state: not updated, value 0 and
  // no text.
  static const ElementState kNone;
  auto it = states_.find(element);
  return it == states_.end() ? kNone : it->second;
}

std::string Gauge::Text(const gauge::ElementHeader* element) const {
  const ElementState& state = State(element);
  if (state.text.empty()) return {};
  // strnlen stops at the buffer's end, so a buffer without a NUL is not read past its size.
  return std::string(state.text.data(), strnlen(state.text.data(), state.text.size()));
}

void Gauge::ServiceInstall(std::uint32_t) {
  // The root image's first run-time word: an address of the host's, which a
  // version-610 install routine passes back plus 4.
  reinterpret_cast<gauge::StaticImageElement610*>(root())->runtime[0] = hostWord();
}

void Gauge::ServiceMouseInstall(gauge::MouseArea* list, std::uint32_t hostAddress) {
  mouseInstallAddress_ = hostAddress;
  // For a host word of 0x00A0B010 the expected address is 0x00A0B014. A mismatch is only noted;
  // the install goes on.
  if (hostAddress != hostWord() + 4) {
    host_.Problem(std::string("gauge \"") + header_->name +
                  "\": MouseListInstall got an address that is not the root's host word plus 4");
  }
  (void)list;
}

void Gauge::ServiceMouseRegister(gauge::MouseArea* list, bool active) {
  if (active) {
    // Registering replaces the list; unregistering clears it only when it names the registered
    // list, so unregistering another list changes nothing.
    registeredList_ = list;
  } else if (registeredList_ == list) {
    registeredList_ = nullptr;
  }
}

void Gauge::ServiceUpdate() {
  gauge::ElementHeader* r = root();
  if (r == nullptr) return;
  // The root is an image without variables; its children (and theirs, for a
  // host that meets deeper trees) are updated in list order. A failure that
  // freezes the root freezes the whole gauge: it keeps its picture.
  struct Walk {
    Gauge& gauge;
    bool frozen;
    std::size_t position = 0;
    void Children(gauge::ElementHeader* parent, int depth) {
      if (depth > walk::kMaxDepth) return;
      for (gauge::ElementHeader* child : walk::Children(*parent)) {
        gauge.UpdateElement(child, position++, frozen);
        Children(child, depth + 1);
      }
    }
  };
  // The root's freeze binding is checked once for the whole walk. Positions count in pre-order
  // across depths: the first child is 0, its first child 1, and so on.
  Walk{*this, FailureBound(host_, *r, kFailureFreeze)}.Children(r, 0);
}

ElementState& Gauge::StateForUpdate(const gauge::ElementHeader* element, std::size_t position) {
  // When the tree keeps its shape, each position holds the same element and the map is not
  // searched; if the shape changes, the mismatched slot is looked up again and overwritten.
  if (position < updateOrder_.size() && updateOrder_[position].first == element) {
    return *updateOrder_[position].second;
  }
  ElementState& state = states_[element];  // map nodes never move
  if (position >= updateOrder_.size()) updateOrder_.resize(position + 1);
  updateOrder_[position] = {element, &state};
  return state;
}

void Gauge::UpdateElement(gauge::ElementHeader* element, std::size_t position, bool frozen) {
  ElementState& state = StateForUpdate(element, position);
  // A failure bound with action 1 (here or on the root) freezes the element
  // at its last value.
  frozen = frozen || FailureBound(host_, *element, kFailureFreeze);
  // Freezing takes effect only once the element has a value, so a frozen element is still computed
  // on its first update.
  if (frozen && state.updated) return;

  const bool v610 = header_->version == gauge::kGaugeVersion610;
  const walk::Sources sources = walk::SourcesOf(element, v610);
  if (sources.size() == 0) return;  // an image, or a kind the host does not update
  for (gauge::HostVariable* v : sources) host_.Refresh(*v);
  // Every kind except a string gets its value straight from the value callback.
  if (element->kind != gauge::kString) {
    state.value = walk::CallValue(element, v610);
    state.updated = true;
    return;
  }
  // Bytes past the element's character count are a guard: a callback that
  // writes into them wrote a text longer than the element allows. The guard
  // stays laid between updates and is laid again only when written over or
  // when the count changes, so an update costs one comparison.
  auto* s = reinterpret_cast<gauge::StringElement700*>(element);
  // Example: 8 characters give a limit of 9, so the text and its NUL fit in bytes 0 to 8 and the
  // guard fills 9 to 2047. A negative count gives 1, which leaves room for the NUL alone.
  const std::size_t limit = static_cast<std::size_t>(std::clamp(s->charCount, 0, 1000)) + 1;
  // Allocated once per element, so the pointer handed to the module stays the same from update to
  // update.
  if (state.text.empty()) state.text.assign(kTextBufferBytes, '\0');
  char* text = state.text.data();
  if (state.guardFrom != limit) {
    if (state.guardFrom != 0) {
      // When the count changes, the old guard region is zeroed before the new one is laid. Going
      // from 8 to 12 characters, bytes 9 to 12 become zeros the text may use.
      std::memset(text + state.guardFrom, 0, kTextBufferBytes - state.guardFrom);
    }
    std::memset(text + limit, kTextGuard, kTextBufferBytes - limit);
    state.guardFrom = limit;
  }
  // The element is handed the buffer before its callback runs, on every update.
  s->text = text;
  const double value = walk::CallValue(element, v610);
  const bool overrun = !GuardIntact(text + limit, kTextBufferBytes - limit);
  // A text that fills all limit bytes without a NUL counts as too long, just as one that writes
  // into the guard does.
  if (overrun || std::memchr(text, '\0', limit) == nullptr) {
    host_.Problem(std::string("gauge \"") + header_->name + "\": string at (" +
                  std::to_string(element->x) + "," + std::to_string(element->y) +
                  ") wrote a text longer than its " + std::to_string(s->charCount) + " characters");
    // The text is cut to limit - 1 characters and the guard is laid again, so the next update
    // starts its check from an intact guard.
    text[limit - 1] = '\0';
    std::memset(text + limit, kTextGuard, kTextBufferBytes - limit);
  }
  // The value is stored even after an overrun, so the element still shows the callback's result
  // with its text cut short.
  state.value = value;
  state.updated = true;
}

}  // namespace panelhost

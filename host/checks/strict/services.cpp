/*
 * Puts a wrapping table of host services in front of the one a module imports, so the module's
 * calls back into the host go through the Tap functions. AttachTapped attaches the host, then
 * finds the host-services entries in the module's ImportTable. For each one it saves the host's
 * table, builds a copy with thirteen entry points replaced, and points the entry at that copy.
 * Each wrapper turns off the watch counters while the host does its work, then forwards to the
 * saved table. The variable wrappers also record the tokens the module asks for, until
 * DetachTapped clears the set pointer.
 */
#include "host/checks/strict/services.h"

#include "framework/host_services.h"
#include "host/checks/watch.h"
#include "host/core/walk.h"

namespace panelhost::strict {

namespace {

using gauge::ElementHeader;
using gauge::GaugeHeaderBase;
using gauge::HostVariable;

// The host's own table, which every Tap function forwards to; filled by AttachTapped.
gauge::HostServices g_hostServices{};
// The table the module's import entry is pointed at: the host's table with the Tap functions
// swapped in.
gauge::HostServices g_tappedServices{};
// Null means tokens are not recorded; the caller owns the set.
std::set<std::uint32_t>* g_lookedUp = nullptr;

void GAUGE_CALL TapQuery(ElementHeader* root) {
  // While this lives the counters are off and their armed state is restored afterwards, so the
  // host's allocations and file use on the module's behalf are not charged to the module.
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
  // Token 0 is never recorded; a token asked for twice is kept once by the set.
  if (g_lookedUp != nullptr && v != nullptr && v->token != 0) g_lookedUp->insert(v->token);
  g_hostServices.InitializeVariable(v);
}
void GAUGE_CALL TapLookupVariable(HostVariable* v) {
  watch::Paused paused;
  if (g_lookedUp != nullptr && v != nullptr && v->token != 0) g_lookedUp->insert(v->token);
  g_hostServices.LookupVariable(v);
}

}  // namespace

void AttachTapped(Host& host, Module& module, std::set<std::uint32_t>* lookedUp) {
  host.Attach(module);
  g_lookedUp = lookedUp;
  for (gauge::ImportEntry& e : walk::ImportEntries(module)) {
    // An id of 0 is the table's end entry.
    if (e.id == 0) break;
    if (e.id != gauge::kImportHostServices || e.address == nullptr) continue;
    // If this module was tapped before, its entry already holds our table; copying that would make
    // the wrappers forward to themselves, so the earlier copy of the host's table is kept.
    if (e.address != &g_tappedServices) {
      g_hostServices = *static_cast<gauge::HostServices*>(e.address);
    }
    // Rebuilt from the host's table each time, so every member not replaced below forwards
    // straight to the host.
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
    e.address = &g_tappedServices;
  }
}

// Only stops recording tokens; the module's import entry still points at the tapped table, whose
// wrappers keep pausing the counters.
void DetachTapped() { g_lookedUp = nullptr; }

}  // namespace panelhost::strict

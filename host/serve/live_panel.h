// The gauges' side of the live panel: the panel of a scenario played tick by
// tick in the child process, with variables held by hand, failures switched
// by hand and mouse events from the page, each module call announced on the
// fault page first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/engine_model.h"
#include "host/core/host.h"
#include "host/formats/scenario.h"
#include "host/serve/fault_page.h"

namespace panelhost::serve {

// A variable (token) or HostDataBlock word (byte offset) held at a value.
struct HeldKey {
  bool word = false;
  std::uint32_t key = 0;
  auto operator<=>(const HeldKey&) const = default;
};

// What the server hands a new child: where to start and what the person has
// set by hand so far (a restart keeps it).
struct ChildSetup {
  int startTick = 0;
  bool playing = true;
  int speed = 1;
  std::map<HeldKey, double> holds;
  std::map<std::uint32_t, bool> failures;  // switched by hand
};

class LivePanel {
 public:
  // Loads the scenario's modules and installs and initializes its gauges,
  // announcing each call on `page`. Throws Error as Panel does.
  LivePanel(const Scenario& scenario, const std::string& moduleDir, FaultPage& page);
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  // One tick as a run plays it, with the held values over the scenario's.
  void Tick();
  int tick() const { return tick_; }
  // A frame of every gauge without time passing (the held values applied):
  // what a paused panel shows after a value was held or a failure switched.
  void Redraw();
  // The whole panel, as a run's snapshot draws it.
  Image Render();

  // A mouse event at gauge pixel (x, y); whether a handler ran.
  bool Click(std::size_t gauge, int x, int y, std::uint32_t event);
  // The click area under gauge pixel (x, y) (whatever its mask), or null.
  const gauge::MouseArea* AreaAt(std::size_t gauge, int x, int y, std::uint32_t* helpId) const;

  void Hold(HeldKey key, double value);
  void Release(HeldKey key);
  void SetFailure(std::uint32_t key, bool active);
  const std::map<HeldKey, double>& holds() const { return holds_; }

  Host& host() { return host_; }
  const EngineModel& engine() const { return engine_; }
  std::size_t gaugeCount() const { return gauges_.size(); }
  // A gauge's drawn size on the panel at its scale.
  std::pair<int, int> DrawnSize(std::size_t gauge) const;
  // Every failure key an element of the panel is bound to, in order, once.
  std::vector<std::uint32_t> FailureKeys() const;
  // Variables and words the scenario drives or the gauges' code looked up
  // while installing and in the first frame (the elements' own sources come
  // from DescribeGauge, see DescribeReads).
  std::vector<HeldKey> ReadKeys() const;

 private:
  // Announces a call on the fault page for its lifetime.
  class InCall;
  void ApplyHolds();
  void Frames();
  // Notes the tokens the gauges' code looked up so far and stops tracing.
  void CollectLookups();

  const Scenario& scenario_;
  FaultPage& page_;
  Host host_;
  EngineModel engine_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::unique_ptr<Gauge>> gauges_;
  std::vector<std::pair<int, int>> sizes_;  // background sizes at scale 1
  std::vector<HeldKey> looked_;
  std::map<HeldKey, double> holds_;
  int tick_ = 0;
  std::size_t nextClick_ = 0;
  std::size_t nextFailure_ = 0;
};

// A variable or word a gauge reads, with what panelhost makes of it.
struct ReadVariable {
  HeldKey key;
  std::string meaning;  // unit and meaning, or ""
  std::string readBy;   // gauge ids, comma-separated
};

// What every gauge of the scenario reads, found by describing each gauge in a
// process of its own (so a gauge that crashes there costs only its own
// entries);
// nothing of a gauge whose process fails or takes longer than `timeoutSeconds`.
std::vector<ReadVariable> DescribeReads(const Scenario& scenario, const std::string& moduleDir,
                                        double timeoutSeconds);

// The child's life: builds the panel, replays it headless to the start tick,
// then plays, obeying the server's commands on `fd` and sending it frames,
// state and events, until the server goes. Returns the exit status.
int RunChild(const Scenario& scenario, const std::string& moduleDir, int fd, FaultPage& page,
             const ChildSetup& setup);

}  // namespace panelhost::serve

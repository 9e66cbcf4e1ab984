// Where a panel's variables come from, tick by tick: the seam between the
// panel player and what flies the aircraft: the scenario's tables, or a live
// simulator (flightgear/).
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "host/core/host.h"
#include "host/formats/scenario.h"

namespace panelhost {

// A variable (token) or HostDataBlock word (byte offset).
struct VariableKey {
  bool word = false;
  std::uint32_t key = 0;
  auto operator<=>(const VariableKey&) const = default;
};

// Sets a variable, or a HostDataBlock word (the value cut toward zero and held
// within 32 bits).
void SetValue(Host& host, VariableKey key, double value);

// Where the panel's variables come from, tick by tick: the scenario's tables
// or a live simulator. The values held by hand lie on top of any
// source (Panel::Hold).
class VariableSource {
 public:
  virtual ~VariableSource() = default;
  // Sets the variables and HostDataBlock words for the moment `seconds` into
  // the flight, before the gauges' frames of that tick.
  virtual void Apply(Host& host, double seconds) = 0;
  // The variables and words it sets.
  virtual std::vector<VariableKey> Keys() const = 0;
  // Whether the host's engine model moves the engine's variables after each
  // frame; a source that brings a real engine's values switches it off.
  virtual bool RunsEngineModel() const { return true; }
  // A key event a gauge sent, for a source that does not run the engine
  // model: the simulator it stands for carries it out.
  virtual void OnKeyEvent(const KeyEvent& event) { (void)event; }
};

// The scenario's tables: each channel's value at the moment.
class ScenarioTables final : public VariableSource {
 public:
  explicit ScenarioTables(const Scenario& scenario) : scenario_(scenario) {}
  void Apply(Host& host, double seconds) override;
  std::vector<VariableKey> Keys() const override;

 private:
  const Scenario& scenario_;
};

}  // namespace panelhost

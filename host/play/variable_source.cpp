/*
 * Feeds a panel's variables from the scenario's tables. Each channel's value at the given moment
 * goes either to a host variable or, after cutting toward zero and clamping to 32 bits, to a
 * HostDataBlock word.
 */
#include "host/play/variable_source.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

namespace {
// A HostDataBlock word from a value: cut toward zero, held within 32 bits.
std::int32_t WordValue(double v) {
  // The value is clamped before the cast because converting an out-of-range double to int32 is
  // undefined. For example, -3.7 becomes -3 and 5e9 becomes 2147483647.
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
}  // namespace

void SetValue(Host& host, VariableKey key, double value) {
  if (key.word) {
    host.SetDataWord(key.key, WordValue(value));
  } else {
    host.SetVariable(key.key, value);
  }
}

void ScenarioTables::Apply(Host& host, double seconds) {
  // Channels are set in order, so when two channels share a key the later one wins.
  for (const ScenarioChannel& c : scenario_.channels)
    SetValue(host, {c.variable.word, c.variable.key}, c.At(seconds));
}

std::vector<VariableKey> ScenarioTables::Keys() const {
  std::vector<VariableKey> keys;
  // There is one key per channel, and duplicates are kept.
  for (const ScenarioChannel& c : scenario_.channels)
    keys.push_back({c.variable.word, c.variable.key});
  return keys;
}

}  // namespace panelhost

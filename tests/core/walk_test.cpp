// What the host reads of an element's failure list: every binding up to the
// {0, 0} end, as far as the record rule allows (an end within 64 entries), so
// a failure bound late in a long list freezes or hides its element as one
// bound first does.
#include "host/core/walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/core/host.h"

namespace {

using panelhost::FailureBound;
using panelhost::Host;

TEST(FailureList, EveryBindingUpToTheEndIsHonoured) {
  // 63 bindings (keys 100, 101, ...; action 1, but action 2 at position 20)
  // and the end entry: the longest list the record rule accepts.
  std::vector<gauge::FailureBinding> list;
  for (std::uint32_t i = 0; i < 63; ++i) list.push_back({100 + i, i == 20 ? 2u : 1u});
  list.push_back({0, 0});
  gauge::ElementHeader element{};
  element.failures = list.data();
  EXPECT_EQ(panelhost::walk::FailureBindings(element).size(), 63u);

  const struct {
    std::uint32_t key, action;
    bool bound;
  } cases[] = {
      {100, 1, true},   // the first
      {115, 1, true},   // position 15
      {116, 1, true},   // position 16
      {120, 2, true},   // position 20, hide
      {120, 1, false},  // ... bound with the other action only
      {162, 1, true},   // the last before the end
      {163, 1, false},  // no such binding
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << ", action " << c.action);
    Host host;
    EXPECT_FALSE(FailureBound(host, element, c.action)) << "no failure active yet";
    host.SetFailure(c.key, true);
    EXPECT_EQ(FailureBound(host, element, c.action), c.bound);
  }
}

TEST(FailureList, NothingPastTheEndIsRead) {
  gauge::FailureBinding list[] = {{7, 1}, {0, 0}, {8, 1}};
  gauge::ElementHeader element{};
  element.failures = list;
  Host host;
  host.SetFailure(8, true);
  EXPECT_FALSE(FailureBound(host, element, 1));
  std::vector<std::uint32_t> keys;
  panelhost::walk::CollectFailureKeys(&element, keys);
  EXPECT_EQ(keys, std::vector<std::uint32_t>{7});
}

}  // namespace

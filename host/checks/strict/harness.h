// One gauge instance on a host of its own, with the module's services
// tapped: life-cycle steps noted so that a crash names them, a value callback
// called the way the host's update calls it (a string's buffer guarded past
// its character count), and click handlers called directly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/checks/strict/check.h"
#include "host/checks/watch.h"

namespace panelhost::strict {

// What one value-callback call did.
struct CallResult {
  watch::Counts counts;
  bool textChecked = false;
  bool terminated = true;   // a NUL within the character count
  std::size_t overrun = 0;  // bytes written past the character count and its NUL
  std::string text;
};

class Harness {
 public:
  Harness(Module& module, gauge::GaugeHeaderBase* h);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  Host& host() { return host_; }
  Gauge& gauge() { return *gauge_; }
  const std::string& name() const { return name_; }
  bool v610() const { return v610_; }
  const std::set<std::uint32_t>& lookedUp() const { return lookedUp_; }

  // A life-cycle step, noted first so that a crash names it.
  void Step(const std::string& what, const std::function<void()>& step);

  // Calls an element's value callback the way the host's update does: the
  // element's variables refreshed, a string's buffer handed over with guard
  // bytes behind its character count. Counting runs for the call alone.
  CallResult CallValue(gauge::ElementHeader* e, bool count);

  // The click areas of the gauge's active mouse list.
  std::vector<const gauge::MouseArea*> ClickAreas(Gauge& g) const;
  // Calls a click area's handler directly, with each event its mask accepts
  // (arguments as the host passes them: the x of the area's centre, the event).
  void Click(const gauge::MouseArea* a);

  // Host problems noted since the last look (a text longer than allowed, a
  // service called with another gauge's records...).
  std::vector<std::string> TakeProblems();

 private:
  std::vector<char>* GuardText(gauge::ElementHeader* e, std::size_t& limit);
  static void ReadText(std::vector<char>& text, std::size_t limit, CallResult& result);

  Module& module_;
  std::string name_;
  bool v610_;
  std::set<std::uint32_t> lookedUp_;
  Host host_;
  std::unique_ptr<Gauge> gauge_;
  std::map<gauge::ElementHeader*, std::vector<char>> texts_;
};

// Reports the host's problems since the last look as failures of the check.
void ReportProblems(Report& report, Harness& harness, const std::string& during);

}  // namespace panelhost::strict

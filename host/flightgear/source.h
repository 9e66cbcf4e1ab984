// A running FlightGear as the panel's variable source: its feed (UDP
// datagrams of the mapping's protocol) sets the variables, and the gauges'
// key events go back to it as datagrams of the protocol's input block. Its
// engine is the truth, so the host's engine model is off.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/flightgear/feed.h"
#include "host/flightgear/mapping.h"
#include "host/play/variable_source.h"

namespace panelhost::flightgear {

// Where FlightGear is and the two ports between it and panelhost.
struct Link {
  std::string host = "127.0.0.1";  // FlightGear's address; the feed is taken from it only
  int feedPort = 5501;             // panelhost listens here for FlightGear's output
  int controlPort = 5502;          // FlightGear listens here for the controls
};

// No line for this long and the feed counts as lost.
inline constexpr std::uint32_t kFeedLostMs = 500;

// The feed as the page shows it.
struct FeedStatus {
  bool connected = false;       // a good line has come
  bool lost = false;            // none for kFeedLostMs since the last good one
  std::uint32_t silentMs = 0;   // since the last good line (or the start)
  bool paused = false;          // FlightGear's simulation is paused
  bool starting = false;        // its flight model does not run yet (its lines not applied)
  std::uint32_t lines = 0;      // good lines taken
  std::uint32_t malformed = 0;  // datagrams that were no line of the feed
  std::uint32_t foreign = 0;    // datagrams from another address, ignored
  std::uint32_t unsent = 0;     // key events not sent: no line had come yet
  std::string firstMalformed;   // the first malformed datagram and its problem
  bool operator==(const FeedStatus&) const = default;
};

class FlightGearSource final : public VariableSource {
 public:
  // Binds the feed port and opens the control socket; throws Error naming
  // the address and port when it cannot. `settings` are the panel's own
  // constant values (the scenario's set lines), applied where the mapping
  // leaves a variable alone.
  FlightGearSource(Mapping mapping, Link link,
                   std::vector<std::pair<VariableKey, double>> settings);
  ~FlightGearSource() override;
  FlightGearSource(const FlightGearSource&) = delete;
  FlightGearSource& operator=(const FlightGearSource&) = delete;

  // Takes every datagram waiting, then sets the variables from the newest
  // good line (the last values stand while the feed is lost), the held
  // rows and the settings; also ends the presses whose time is up.
  void Apply(Host& host, double seconds) override;
  std::vector<VariableKey> Keys() const override;
  bool RunsEngineModel() const override { return false; }
  // Moves or presses the mapped control and sends the controls.
  void OnKeyEvent(const KeyEvent& event) override;

  FeedStatus Status() const;
  const Mapping& mapping() const { return mapping_; }

 private:
  void Drain();
  void Take(std::string_view datagram);
  void Malformed(std::string_view datagram, const std::string& problem);
  void SendControls();

  Mapping mapping_;
  Link link_;
  std::vector<std::pair<VariableKey, double>> settings_;
  int feed_ = -1;                  // the bound feed socket
  int control_ = -1;               // the socket the controls go out on
  std::uint32_t hostAddress_ = 0;  // FlightGear's IPv4 address, network order
  std::vector<double> latest_;     // the newest good line's values
  FeedStatus status_;
  std::uint32_t lastLineMs_ = 0;
  // Each control's value as panelhost last set it, and until when that
  // stands over the feed's (the feed shows a change some frames later; a
  // press stands until it ends).
  std::vector<double> commanded_;
  std::vector<std::uint32_t> commandedUntilMs_;
  std::vector<bool> pressed_;
  std::string datagram_;  // the receive buffer
};

}  // namespace panelhost::flightgear

namespace panelhost::flightgear {

// The command-line options that start FlightGear feeding this mapping over
// this link (make fly starts it with them).
std::string FlightGearOptions(const Link& link, int hz);

// Waits up to `seconds` for a good line of the feed; throws Error naming
// what to install or start when none came.
void AwaitFeed(const Mapping& mapping, const Link& link, double seconds);

}  // namespace panelhost::flightgear

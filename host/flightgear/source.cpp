#include "host/flightgear/source.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/core/child_process.h"
#include "host/core/error.h"

namespace panelhost::flightgear {

namespace {

#if defined(_WIN32)
using socklen_t = int;
constexpr int kTruncated = 0;  // a datagram cut off fails instead (it cannot be, at 64 KiB)

int CloseSocket(int s) { return closesocket(static_cast<SOCKET>(s)); }

std::string SocketError() { return "Winsock error " + std::to_string(WSAGetLastError()); }

// A UDP socket that does not wait for datagrams.
int UdpSocket() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return -1;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return static_cast<int>(s);
}
#else
constexpr int kTruncated = MSG_TRUNC;  // the datagram's whole length, even when cut off

int CloseSocket(int s) { return close(s); }

std::string SocketError() { return std::strerror(errno); }

int UdpSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }
#endif

// Whether `until` (a NowMs time) is still ahead.
bool Ahead(std::uint32_t until, std::uint32_t now) {
  return static_cast<std::int32_t>(until - now) > 0;
}

// How long a value panelhost sent stands over the feed's, for the feed to
// show it (FlightGear takes the controls within a frame or two).
constexpr std::uint32_t kCommandStandsMs = 1000;

}  // namespace

FlightGearSource::FlightGearSource(Mapping mapping, Link link,
                                   std::vector<std::pair<VariableKey, double>> settings)
    : mapping_(std::move(mapping)), link_(std::move(link)), settings_(std::move(settings)) {
  in_addr address{};
  if (inet_pton(AF_INET, link_.host.c_str(), &address) != 1)
    throw Error("FlightGear's address \"" + link_.host + "\" is not an IPv4 address");
  hostAddress_ = address.s_addr;
  const bool loopback = (ntohl(address.s_addr) >> 24) == 127;
  const std::string where =
      (loopback ? link_.host : "0.0.0.0") + ":" + std::to_string(link_.feedPort);
  feed_ = UdpSocket();
  control_ = UdpSocket();
  if (feed_ < 0 || control_ < 0) {
    const std::string why = SocketError();
    if (feed_ >= 0) CloseSocket(feed_);
    if (control_ >= 0) CloseSocket(control_);
    throw Error("cannot open a UDP socket: " + why);
  }
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(static_cast<std::uint16_t>(link_.feedPort));
  // The feed is taken on loopback only, unless FlightGear runs elsewhere;
  // even then only its address is listened to.
  bound.sin_addr.s_addr = loopback ? address.s_addr : htonl(INADDR_ANY);
  if (bind(feed_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    const std::string why = SocketError();
    CloseSocket(feed_);
    CloseSocket(control_);
    throw Error("cannot listen for FlightGear's feed on " + where + ": " + why);
  }
  commanded_.assign(mapping_.controls.size(), 0.0);
  commandedUntilMs_.assign(mapping_.controls.size(), NowMs());
  pressed_.assign(mapping_.controls.size(), false);
  datagram_.resize(65536);
  lastLineMs_ = NowMs();
}

FlightGearSource::~FlightGearSource() {
  if (feed_ >= 0) CloseSocket(feed_);
  if (control_ >= 0) CloseSocket(control_);
}

void FlightGearSource::Drain() {
  for (;;) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const auto n = recvfrom(feed_, datagram_.data(), static_cast<int>(datagram_.size()), kTruncated,
                            reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) return;  // nothing more waiting (or an error the next call sees again)
    if (from.sin_addr.s_addr != hostAddress_) {
      ++status_.foreign;
      continue;
    }
    const auto length = static_cast<std::size_t>(n);
    if (length > datagram_.size()) {
      // Cut off by the buffer: its true length says what it was.
      Malformed(std::string_view(datagram_.data(), 80),
                "oversized: " + std::to_string(length) + " bytes");
    } else {
      Take(std::string_view(datagram_.data(), length));
    }
  }
}

void FlightGearSource::Take(std::string_view datagram) {
  std::string problem;
  const auto line = ReadFeedLine(datagram, mapping_.properties.size(), problem);
  if (!line) {
    Malformed(datagram, problem);
    return;
  }
  status_.paused = line->paused;
  status_.starting = line->starting;
  // Before its flight model runs FlightGear sends placeholders (an altitude
  // of -9999 ft on the ground): the gauges keep what they showed.
  if (!line->starting) latest_ = line->values;
  status_.connected = true;
  ++status_.lines;
  lastLineMs_ = NowMs();
}

void FlightGearSource::Malformed(std::string_view datagram, const std::string& problem) {
  if (status_.malformed++ != 0) return;
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "literal" + string&&.
  std::string first(1, '"');
  first.append(Excerpt(datagram)).append("\": ").append(problem);
  status_.firstMalformed = std::move(first);
}

void FlightGearSource::Apply(Host& host, double seconds) {
  (void)seconds;  // FlightGear's values are those of now, whatever the panel's clock says
  Drain();
  const std::uint32_t now = NowMs();
  bool pressing = false;
  for (std::size_t c = 0; c < pressed_.size(); ++c) {
    if (!pressed_[c]) continue;
    if (Ahead(commandedUntilMs_[c], now)) {
      pressing = true;
      continue;
    }
    // The press ends: the control goes back to 0, and that is sent.
    pressed_[c] = false;
    commanded_[c] = 0;
    commandedUntilMs_[c] = now + kCommandStandsMs;
    pressing = true;
  }
  if (pressing) SendControls();
  for (const auto& [key, value] : settings_) {
    if (mapping_.SourceOf(key).empty()) SetValue(host, key, value);
  }
  for (const HoldRow& h : mapping_.holds) SetValue(host, h.variable, h.value);
  if (latest_.empty()) return;
  for (const ReadRow& r : mapping_.reads)
    SetValue(host, r.variable, r.Convert(latest_[r.property]));
}

std::vector<VariableKey> FlightGearSource::Keys() const {
  std::vector<VariableKey> keys;
  for (const ReadRow& r : mapping_.reads) keys.push_back(r.variable);
  for (const HoldRow& h : mapping_.holds) keys.push_back(h.variable);
  for (const auto& [key, value] : settings_) {
    if (mapping_.SourceOf(key).empty()) keys.push_back(key);
  }
  return keys;
}

void FlightGearSource::OnKeyEvent(const KeyEvent& event) {
  const auto row = std::find_if(mapping_.keys.begin(), mapping_.keys.end(),
                                [&](const KeyRow& k) { return k.event == event.id; });
  if (row == mapping_.keys.end()) return;
  if (latest_.empty()) {
    // Nothing is known of the other controls the datagram carries.
    ++status_.unsent;
    return;
  }
  const auto c = static_cast<std::size_t>(
      std::find(mapping_.controls.begin(), mapping_.controls.end(), row->property) -
      mapping_.controls.begin());
  const std::uint32_t now = NowMs();
  if (row->kind == KeyRow::Kind::kStep) {
    const double base = Ahead(commandedUntilMs_[c], now) ? commanded_[c] : latest_[row->property];
    commanded_[c] = std::clamp(base + row->delta, row->low, row->high);
    commandedUntilMs_[c] = now + kCommandStandsMs;
  } else {
    commanded_[c] = 1;
    pressed_[c] = true;
    commandedUntilMs_[c] = now + static_cast<std::uint32_t>(row->seconds * 1000);
  }
  SendControls();
}

void FlightGearSource::SendControls() {
  if (latest_.empty()) return;
  const std::uint32_t now = NowMs();
  std::vector<double> values;
  for (std::size_t c = 0; c < mapping_.controls.size(); ++c) {
    values.push_back(Ahead(commandedUntilMs_[c], now) || pressed_[c]
                         ? commanded_[c]
                         : latest_[mapping_.controls[c]]);
  }
  const std::string line = ControlLine(mapping_, values);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(link_.controlPort));
  to.sin_addr.s_addr = hostAddress_;
  // A datagram FlightGear is not there to take is lost; the feed shows it.
  (void)sendto(control_, line.data(), static_cast<int>(line.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

FeedStatus FlightGearSource::Status() const {
  FeedStatus s = status_;
  s.silentMs = NowMs() - lastLineMs_;
  s.lost = s.connected && s.silentMs > kFeedLostMs;
  return s;
}

}  // namespace panelhost::flightgear

namespace panelhost::flightgear {

std::string FlightGearOptions(const Link& link, int hz) {
  const std::string name(kProtocolName);
  return "--generic=socket,out," + std::to_string(hz) + "," + link.host + "," +
         std::to_string(link.feedPort) + ",udp," + name + " --generic=socket,in," +
         std::to_string(hz) + "," + link.host + "," + std::to_string(link.controlPort) + ",udp," +
         name;
}

void AwaitFeed(const Mapping& mapping, const Link& link, double seconds) {
  FlightGearSource source(mapping, link, {});
  Host host;
  const std::uint32_t start = NowMs();
  while (NowMs() - start < static_cast<std::uint32_t>(seconds * 1000)) {
    source.Apply(host, 0);
    if (source.Status().connected) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const FeedStatus s = source.Status();
  std::string text = "no FlightGear feed on " + link.host + ":" + std::to_string(link.feedPort) +
                     " within " + std::to_string(static_cast<int>(seconds)) + " s";
  if (s.malformed > 0) {
    throw Error(text + ": " + std::to_string(s.malformed) +
                " datagrams came, none a line of this mapping's feed (first: " + s.firstMalformed +
                "); write the protocol file again with panelhost serve --flightgear "
                "--fg-protocol FG_ROOT");
  }
#if !defined(_WIN32)
  // (Where Windows keeps FlightGear is the installer's choice: not asked.)
  if (access("/usr/games/fgfs", X_OK) != 0) {
    throw Error(text +
                ": FlightGear is not installed here; install it (apt-get install "
                "flightgear, or make fly, which also starts it)");
  }
#endif
  throw Error(text + ": start FlightGear with " + FlightGearOptions(link, 20) +
              " (make fly starts it so)");
}

}  // namespace panelhost::flightgear

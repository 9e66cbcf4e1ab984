// Following the recorder's log while it is written: what the live panel
// shows of it (its rows so far, its newest lines, whether it still grows or
// has ended), read by the log's own grammar (flight_log.h).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "host/formats/flight_log.h"

namespace panelhost {

struct LogStatus {
  std::size_t rows = 0;          // data rows so far
  bool growing = false;          // it grew within the last two seconds
  bool ended = false;            // "End recording" came
  std::deque<std::string> tail;  // the newest lines, oldest first
  std::string problem;           // where it stopped following the grammar, or ""
};

class LogFollower {
 public:
  static constexpr std::size_t kTailLines = 12;
  static constexpr std::uint32_t kQuietMs = 2000;  // growing no more after this long

  explicit LogFollower(std::filesystem::path file) : file_(std::move(file)) {}

  // Reads what was added since the last look (whole lines only; a line being
  // written is taken next time), at `nowMs` on a monotonic clock; true when
  // the status changed. A file that shrank is a new log, read from its start.
  bool Poll(std::uint32_t nowMs);
  const LogStatus& status() const { return status_; }

 private:
  std::filesystem::path file_;
  LogStatus status_;
  std::unique_ptr<FlightLogLines> lines_;
  std::uintmax_t size_ = 0, read_ = 0;
  std::uint32_t changedMs_ = 0;
};

}  // namespace panelhost

/*
 * Polls the log file's size and feeds the whole lines added since the last poll, at most 1 MiB at
 * a time, to a FlightLogLines parser. It keeps the newest lines as a tail and the first grammar
 * error as the problem. A file that shrank gets a fresh parser and is read again from offset 0.
 */
#include "host/formats/log_follower.h"

#include <algorithm>
#include <fstream>

#include "host/core/error.h"

namespace panelhost {

bool LogFollower::Poll(std::uint32_t nowMs) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file_, ec);
  if (ec) return false;
  if (size == size_) {
    // The size is unchanged, so the only change it can report is the switch from growing to quiet,
    // once more than kQuietMs has passed since the last growth.
    if (!status_.growing || nowMs - changedMs_ <= kQuietMs) return false;
    status_.growing = false;
    return true;
  }
  if (size < size_ || lines_ == nullptr) {
    status_ = {};
    read_ = 0;
    lines_ = std::make_unique<FlightLogLines>(file_.filename().string());
  }
  size_ = size;
  std::ifstream in(file_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(read_));
  std::string fresh(static_cast<std::size_t>(std::min<std::uintmax_t>(size - read_, 1u << 20)),
                    '\0');
  in.read(fresh.data(), static_cast<std::streamsize>(fresh.size()));
  fresh.resize(static_cast<std::size_t>(in.gcount()));
  const auto lastEnd = fresh.rfind('\n');
  // The new bytes hold no line end, so nothing is consumed: read_ stays put and the partial line
  // is read again on a later poll that sees the file grow.
  if (lastEnd == std::string::npos) return false;
  fresh.resize(lastEnd + 1);
  read_ += fresh.size();
  std::size_t start = 0;
  for (std::size_t end; (end = fresh.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = fresh.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (status_.problem.empty()) {
      try {
        lines_->Line(line);
      } catch (const Error& e) {
        status_.problem = e.what();
      }
    }
    status_.tail.push_back(std::move(line));
    if (status_.tail.size() > kTailLines) status_.tail.pop_front();
  }
  status_.rows = lines_->rows();
  status_.ended = lines_->ended();
  status_.growing = true;
  changedMs_ = nowMs;
  return true;
}

}  // namespace panelhost

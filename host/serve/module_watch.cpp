/*
 * Notices module files that were rebuilt and prepares fresh copies of them for loading.
 * ModuleWatch keeps a known identity for each path (device, inode or file index, size, write
 * time). Poll reports a path only after two polls in a row see the same new identity, so a file
 * still being written is not reported. ModuleCopies::Next copies the modules into a new numbered
 * folder and removes the folder from two generations back. CheckModule runs the given command with
 * "validate" and the path, under a time limit, and turns a failed run into at most three lines of
 * findings.
 */
#include "host/serve/module_watch.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>

#include "host/core/child_process.h"
#include "host/core/error.h"

namespace panelhost::serve {

ModuleWatch::ModuleWatch(std::vector<std::string> paths) {
  // Sorting and unique drop duplicate paths. Each path starts at its current identity, so files
  // that already exist are not reported as changes.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (std::string& path : paths) {
    const Identity now = Look(path);
    watched_.push_back({std::move(path), now, std::nullopt});
  }
}

ModuleWatch::Identity ModuleWatch::Look(const std::string& path) {
#if defined(_WIN32)
  // The volume and file index are Windows' device and inode: a file written
  // anew has a new index even when its size and time match the last one's.
  // Opened for its attributes only, sharing everything, so a linker writing
  // it is not held up.
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing or unreadable file gives the default Identity, whose exists is false.
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return {};
  auto wide = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
  return {true, info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
          wide(info.nFileSizeHigh, info.nFileSizeLow),
          static_cast<std::int64_t>(
              wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
#else
  struct stat s {};
  if (stat(path.c_str(), &s) != 0) return {};
  // The write time is kept in nanoseconds, so two writes within the same second still differ.
  return {true, static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
          static_cast<std::uint64_t>(s.st_size),
          static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec};
#endif
}

std::vector<std::string> ModuleWatch::Poll() {
  std::vector<std::string> changed;
  for (Watched& w : watched_) {
    const Identity now = Look(w.path);
    // Trace: the known identity is A and a poll sees B, so seen becomes B; the next poll sees B
    // again, so B becomes known and the path is reported. If the file goes back to A in between,
    // seen is cleared. A deleted file is never reported until it reappears and stays unchanged for
    // two polls.
    if (now == w.known) {
      w.seen.reset();
    } else if (w.seen && *w.seen == now && now.exists) {
      w.known = now;
      w.seen.reset();
      changed.push_back(w.path);
    } else {
      w.seen = now;  // changed, or still changing: look again next time
    }
  }
  return changed;
}

std::string ModuleCopies::Next() {
  namespace fs = std::filesystem;
  // Generation 3 makes folder 3 and removes folder 1, so the previous generation's folder is left
  // in place.
  const fs::path folder = root_ / std::to_string(++generation_);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Error(folder.string() + ": cannot make the modules' folder: " + ec.message());
  for (const std::string& path : paths_) {
    fs::copy_file(path, folder / fs::path(path).filename(), fs::copy_options::overwrite_existing,
                  ec);
    if (ec) throw Error(path + ": cannot copy it for loading: " + ec.message());
  }
  if (generation_ > 2) fs::remove_all(root_ / std::to_string(generation_ - 2), ec);
  return folder.string();
}

std::string CheckModule(const std::vector<std::string>& command, const std::string& path,
                        std::uint32_t limitMs) {
  Pipe pipe;
  try {
    pipe = MakePipe();
  } catch (const Error& e) {
    return std::string("cannot start the check: ") + e.what();
  }
  std::vector<std::string> argv = command;
  argv.emplace_back("validate");
  argv.push_back(path);
  std::string output;
  bool ended = false;
  ChildEnd end;
  try {
    ChildProcess child = ChildProcess::Start({argv, {}, pipe.write, pipe.write, {}});
    // The parent closes its copy of the write end; the read then reaches end of file once the
    // child closes its end.
    CloseDescriptor(std::exchange(pipe.write, kNoDescriptor));
    ended = ReadToEnd(pipe.read, limitMs, output);
    // If the time limit runs out, the child is killed, and Wait still reaps it.
    if (!ended) child.Kill();
    end = child.Wait();
  } catch (const Error& e) {
    CloseDescriptor(pipe.write);
    CloseDescriptor(pipe.read);
    return std::string("cannot start the check: ") + e.what();
  }
  CloseDescriptor(pipe.read);
  // The limit is shown in whole seconds, rounded down: 2500 ms shows as "2 s".
  if (!ended) return "the check did not end within " + std::to_string(limitMs / 1000) + " s";
  // An empty string means the module passed.
  if (end.Clean()) return "";
  // validate's findings, each line naming the gauge, the record and the field.
  std::istringstream lines(output);
  std::string findings;
  int kept = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool finding = line.find(": FAIL ") != std::string::npos ||
                         line.find(": CRASH") != std::string::npos ||
                         line.starts_with("panelhost:");
    // Keeps at most three finding lines and strips the module's path from the front of each.
    if (!finding || kept == 3) continue;
    if (line.starts_with(path + ": ")) line.erase(0, path.size() + 2);
    findings += (findings.empty() ? "" : "\n") + line;
    ++kept;
  }
  // With no finding lines, the message falls back to the signal name or the exit status.
  if (findings.empty()) {
    findings = end.signal != 0 ? "the check ended by " + SignalName(end.signal)
                               : "validate exited " + std::to_string(end.exitStatus);
  }
  return findings;
}

}  // namespace panelhost::serve

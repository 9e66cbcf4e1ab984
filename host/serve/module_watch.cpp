#include "host/serve/module_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "host/core/child_process.h"
#include "host/core/error.h"

namespace panelhost::serve {

ModuleWatch::ModuleWatch(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (std::string& path : paths) {
    const Identity now = Look(path);
    watched_.push_back({std::move(path), now, std::nullopt});
  }
}

ModuleWatch::Identity ModuleWatch::Look(const std::string& path) {
  struct stat s {};
  if (stat(path.c_str(), &s) != 0) return {};
  return {true, static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
          static_cast<std::uint64_t>(s.st_size),
          static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec};
}

std::vector<std::string> ModuleWatch::Poll() {
  std::vector<std::string> changed;
  for (Watched& w : watched_) {
    const Identity now = Look(w.path);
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

std::string CheckModule(const std::vector<std::string>& command, const std::string& path,
                        std::uint32_t limitMs) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return "cannot start the check: no pipe";
  std::vector<std::string> argv = command;
  argv.emplace_back("validate");
  argv.push_back(path);
  std::string output;
  bool ended = false;
  ChildEnd end;
  try {
    ChildProcess child = ChildProcess::Start({argv, {}, pipe[1], pipe[1], {}});
    close(pipe[1]);
    ended = ReadToEnd(pipe[0], limitMs, output);
    if (!ended) child.Kill();
    end = child.Wait();
  } catch (const Error& e) {
    close(pipe[1]);
    close(pipe[0]);
    return std::string("cannot start the check: ") + e.what();
  }
  close(pipe[0]);
  if (!ended) return "the check did not end within " + std::to_string(limitMs / 1000) + " s";
  if (end.Clean()) return "";
  // validate's findings, each line naming the gauge, the record and the field.
  std::istringstream lines(output);
  std::string findings;
  int kept = 0;
  for (std::string line; std::getline(lines, line);) {
    const bool finding = line.find(": FAIL ") != std::string::npos ||
                         line.find(": CRASH") != std::string::npos ||
                         line.starts_with("panelhost:");
    if (!finding || kept == 3) continue;
    if (line.starts_with(path + ": ")) line.erase(0, path.size() + 2);
    findings += (findings.empty() ? "" : "\n") + line;
    ++kept;
  }
  if (findings.empty()) {
    findings = end.signal != 0 ? "the check ended by " + SignalName(end.signal)
                               : "validate exited " + std::to_string(end.exitStatus);
  }
  return findings;
}

}  // namespace panelhost::serve

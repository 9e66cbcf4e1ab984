// serve --watch: the panel's module files followed while it runs. A module
// rebuilt (its file replaced or rewritten) is noticed once it has held still
// between two polls, so a linker still writing it is not caught halfway; it
// is then checked in panelhost started again (`validate`, the record rules)
// before the supervisor swaps it in.
//
// On Windows a loaded DLL cannot be replaced, so there the gauges load copies
// of the modules (ModuleCopies), each generation in a folder of its own, and
// the build can write the modules it watches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace panelhost::serve {

class ModuleWatch {
 public:
  explicit ModuleWatch(std::vector<std::string> paths);
  // [main thread] The files that changed since they were last reported (or
  // since the start) and have not changed since the previous poll.
  std::vector<std::string> Poll();

 private:
  // What tells one version of a file from the next.
  struct Identity {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Identity&) const = default;
  };
  static Identity Look(const std::string& path);
  struct Watched {
    std::string path;
    Identity known;                // the version running
    std::optional<Identity> seen;  // a newer one, as last polled
  };
  std::vector<Watched> watched_;
};

// The panel's modules copied for loading, one folder per generation under
// `root` (1/, 2/, ...): Next makes the next, and removes the one before the
// last, which no gauge process loads any more.
class ModuleCopies {
 public:
  ModuleCopies(std::filesystem::path root, std::vector<std::string> paths)
      : root_(std::move(root)), paths_(std::move(paths)) {}
  // The new generation's folder. Throws Error when a module cannot be copied.
  std::string Next();

 private:
  std::filesystem::path root_;
  std::vector<std::string> paths_;
  int generation_ = 0;
};

// Whether the gauges load copies of the modules while serve --watch runs:
// on Windows, where the build could not replace a loaded DLL.
#if defined(_WIN32)
inline constexpr bool kLoadModuleCopies = true;
#else
inline constexpr bool kLoadModuleCopies = false;
#endif

// Checks a module file's records in panelhost started again (`command`
// followed by `validate PATH`): "" when they are sound, else the findings
// (the lines validate printed for them, at most a few). A check that does not
// end within `limitMs` is a finding too.
std::string CheckModule(const std::vector<std::string>& command, const std::string& path,
                        std::uint32_t limitMs = 15000);

}  // namespace panelhost::serve

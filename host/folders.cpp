/*
 * Provides two scope-bound helpers. TemporaryFolder creates a new, uniquely named folder under the
 * system temporary folder and removes it with its contents on destruction. WorkingFolder switches
 * the process's current directory and switches back on destruction. Both destructors ignore
 * errors, so neither throws.
 */
#include "host/folders.h"

#include <chrono>
#include <system_error>

#include "host/host.h"

namespace panelhost {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(const std::string& purpose) {
  static unsigned counter = 0;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw Error("cannot find the temporary folder: " + ec.message());
  // The steady-clock count plus a process-wide counter vary each name. create_directory returns
  // false when the name already exists, so the loop tries again, giving up after 102 attempts.
  for (int attempt = 0;; ++attempt) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = base / ("panelhost-" + purpose + "-" + std::to_string(stamp) + "-" +
                    std::to_string(++counter));
    if (fs::create_directory(path_, ec)) return;
    if (attempt > 100) throw Error(path_.string() + ": cannot create a temporary folder");
  }
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// previous_ is captured before the switch; without an error_code, that call throws if the current
// folder cannot be read.
WorkingFolder::WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
  std::error_code ec;
  fs::current_path(folder, ec);
  if (ec) throw Error(folder.string() + ": cannot work in this folder: " + ec.message());
}

WorkingFolder::~WorkingFolder() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace panelhost

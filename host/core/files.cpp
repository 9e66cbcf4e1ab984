/*
 * Creates and removes scratch folders, changes the process working folder for a scope, replaces
 * files through a temporary sibling, copies a module's SOUND folder and finds the executable's
 * folder. TemporaryFolder and WorkingFolder act in their constructors and undo in their
 * destructors, where errors are ignored so that no destructor throws. WriteFileReplacing relies on
 * TemporaryBeside naming the temporary inside the target's own folder, so the final rename never
 * has to leave that folder.
 */
#include "host/core/files.h"

#include <chrono>
#include <fstream>
#include <system_error>

#include "host/core/error.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace panelhost {

namespace fs = std::filesystem;

namespace {

// A name for a temporary file next to `path`, unlikely to meet another's.
fs::path TemporaryBeside(const fs::path& path) {
  // The counter keeps two names made within one clock tick apart, giving names such as
  // ".log.txt.tmp<ticks>-1" and ".log.txt.tmp<ticks>-2".
  static unsigned counter = 0;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = ".";
  name.append(path.filename().string());
  name.append(".tmp");
  name.append(std::to_string(stamp));
  name.append("-");
  name.append(std::to_string(++counter));
  return path.parent_path() / name;
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& purpose) {
  static unsigned counter = 0;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw Error("cannot find the temporary folder: " + ec.message());
  // create_directory returns false both for an existing folder and on an error, so each failure
  // retries with a new stamp and counter; the 102nd failure (attempt 101) throws.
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

// The previous folder is read before any change; current_path() without an error code throws if it
// cannot be read.
WorkingFolder::WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
  std::error_code ec;
  fs::current_path(folder, ec);
  if (ec) throw Error(folder.string() + ": cannot work in this folder: " + ec.message());
}

WorkingFolder::~WorkingFolder() {
  std::error_code ec;
  // Restoring is best effort: a failure is ignored.
  fs::current_path(previous_, ec);
}

void WriteFileReplacing(const std::string& path, std::string_view content) {
  const fs::path target(path);
  const fs::path temporary = TemporaryBeside(target);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(path + ": cannot create the file");
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the check flushes the buffer, so a failed buffered write shows up in the
    // stream's state.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw Error(path + ": write failed");
    }
  }
  std::error_code ec;
  // The rename replaces an existing target; on failure the temporary is removed and the old target
  // is left as it was.
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw Error(path + ": cannot replace the file: " + ec.message());
  }
}

void CopySoundFolder(const fs::path& moduleDir, const fs::path& out) {
  std::error_code ec;
  const fs::path sounds = moduleDir / "SOUND";
  // A module without a SOUND folder, or one that cannot be read, copies nothing and reports
  // nothing.
  if (!fs::is_directory(sounds, ec)) return;
  fs::create_directories(out / "SOUND", ec);
  // File by file: the Windows build's fs::copy of a folder into one that
  // exists stops at once ("File exists") and copied nothing.
  for (auto it = fs::recursive_directory_iterator(sounds, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path target = out / "SOUND" / fs::relative(it->path(), sounds, ec);
    // Each entry's errors go to their own code and are ignored, so one file that fails does not
    // stop the rest.
    std::error_code each;
    if (it->is_directory(each)) {
      fs::create_directories(target, each);
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, each);
    }
  }
}

std::string ExecutableDir() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A result of sizeof path means the name was cut short, so it falls back to "." as it does on a
  // failure.
  if (n == 0 || n >= sizeof path) return ".";
  return fs::path(std::string(path, n)).parent_path().string();
#else
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
#endif
}

}  // namespace panelhost

// Files and folders: a fresh temporary folder removed afterwards, the working
// folder changed for a scope and restored, a file replaced only when its new
// content is complete, and the folder panelhost's executable lies in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace panelhost {

// A fresh, empty folder under the system's temporary folder (named after
// `purpose`), removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& purpose);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes `folder` the process's working folder until the object goes, so that
// files a module writes by a relative name (the recorder's "data_log.txt")
// land there; the previous working folder is restored on the way out.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Writes `content` to `path` through a temporary file in the same folder that
// is renamed over `path` only when complete: a failure leaves any earlier
// `path` as it was and no partial file behind. Throws Error naming the file.
void WriteFileReplacing(const std::string& path, std::string_view content);

// Copies the module folder's SOUND/ folder (when it has one) into `out`, so
// that the relative sound paths the modules open ("SOUND\\...") resolve from
// a run's working folder, as from the simulator's.
void CopySoundFolder(const std::filesystem::path& moduleDir, const std::filesystem::path& out);

// The folder panelhost's own executable lies in (where the modules are built).
std::string ExecutableDir();

}  // namespace panelhost

// Folders a command works in for a while: a fresh temporary folder removed
// afterwards, and the working folder changed for a scope and restored.
#pragma once

#include <filesystem>
#include <string>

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

}  // namespace panelhost

// Shared by the package tests: where make dist leaves the archives, the
// version they carry, and unpacking one into a folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support.h"

namespace package {

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The version is the first line of VERSION, the one place it is kept.
inline std::string Version() {
  std::ifstream in(std::string(PANEL_SOURCE_DIR) + "/VERSION");
  std::string line;
  std::getline(in, line);
  return line;
}

inline std::filesystem::path ReleaseDir() {
  return std::filesystem::path(PANEL_SOURCE_DIR) / "dist" / "release";
}
inline std::string ModulesTop() { return "gauge-modules-" + Version() + "-win32"; }
inline std::filesystem::path ModulesZip() { return ReleaseDir() / (ModulesTop() + ".zip"); }
inline std::filesystem::path HostZip() {
  return ReleaseDir() / ("panelhost-" + Version() + "-win32.zip");
}
inline std::filesystem::path HostTarGz() {
  return ReleaseDir() / ("panelhost-" + Version() + "-linux-i386.tar.gz");
}

// The seven modules a simulator user installs.
inline const std::vector<std::string>& Modules() {
  static const std::vector<std::string> modules = {
      "flightlog",         "ignition_selector",  "starter_crank",   "fuel_ratio_lever",
      "vintage_altimeter", "vintage_tachometer", "vintage_airspeed"};
  return modules;
}

// Unpacks an archive (zip or tar.gz) into `into`; "" when it worked, else
// what the tool said.
inline std::string Unpack(const std::filesystem::path& archive, const std::filesystem::path& into) {
  std::filesystem::create_directories(into);
  const std::string command = archive.extension() == ".zip"
                                  ? "unzip -q -o " + archive.string() + " -d " + into.string()
                                  : "tar -xzf " + archive.string() + " -C " + into.string();
  const auto result = testsupport::Run(command);
  return result.exitCode == 0 ? "" : command + ": " + result.output;
}

}  // namespace package

// The package tests need make dist's archives; without them they stop with
// the reason rather than pass.
#define REQUIRE_PACKAGE()                                                          \
  if (!std::filesystem::exists(package::ModulesZip())) {                           \
    GTEST_SKIP() << package::ModulesZip().string() << " not built: run make dist"; \
  }

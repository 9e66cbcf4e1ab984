// Every module binary exports its two records and nothing else (on Linux also
// the table its bitmaps are carried in).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "host/core/host.h"
#include "tests/support.h"

namespace {

std::vector<std::filesystem::path> Binaries(const std::string& folder, const std::string& ext) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    if (entry.path().extension() == ext && name.rfind("lib", 0) != 0 &&
        name.rfind("GaugeSound", 0) != 0) {
      out.push_back(entry.path());
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/tests", ec)) {
    if (entry.path().extension() == ext) out.push_back(entry.path());
  }
  return out;
}

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

TEST(Exports, LinuxModulesExportOnlyTheirRecords) {
  const auto modules = Binaries(PANEL_DIST_DIR, ".so");
  ASSERT_FALSE(modules.empty());
  for (const auto& path : modules) {
    const auto result =
        testsupport::Run("nm -D --defined-only " + path.string() + " | awk '{print $3}'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Words(result.output),
              (std::set<std::string>{"GaugeBitmapResources", "ImportTable", "Linkage"}))
        << path;
  }
}

TEST(Exports, WindowsModulesExportOnlyTheirRecordsByName) {
  const auto modules = Binaries(testsupport::WindowsDist(), ".dll");
  ASSERT_FALSE(modules.empty()) << "no Windows build in " << testsupport::WindowsDist();
  for (const auto& path : modules) {
    // The names of the export table, as objdump lists them.
    const auto result = testsupport::Run(
        "i686-w64-mingw32-objdump -p " + path.string() +
        " | sed -n '/\\[Ordinal\\/Name Pointer\\] Table/,/^$/p' | grep '\\[' | awk '{print $NF}'"
        " | grep -vx Table");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Words(result.output), (std::set<std::string>{"ImportTable", "Linkage"})) << path;
  }
}

// The resource directory of a DLL as objdump prints it: for each resource type
// the ids and the size of each leaf. Read without running the DLL, so it is
// checked on every machine, Wine or not.
std::map<std::uint32_t, std::map<std::uint32_t, std::size_t>> Resources(const std::string& dll) {
  const auto dump = testsupport::Run("i686-w64-mingw32-objdump -p " + dll);
  EXPECT_EQ(dump.exitCode, 0) << dump.output;
  std::map<std::uint32_t, std::map<std::uint32_t, std::size_t>> out;
  const auto begin = dump.output.find("The .rsrc Resource Directory section:");
  if (begin == std::string::npos) return out;
  // Entries are indented after their offset by depth: type 3, id 5, language 7
  // spaces; each leaf follows its language entry.
  std::istringstream lines(dump.output.substr(begin));
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  const std::string entry = "Entry: ID: 0x";
  const std::string leaf = "Leaf: Addr: 0x";
  for (std::string line; std::getline(lines, line);) {
    const auto indentStart = line.find(' ');
    if (const auto at = line.find(entry); at != std::string::npos) {
      const auto value =
          static_cast<std::uint32_t>(std::stoul(line.substr(at + entry.size()), nullptr, 16));
      if (at - indentStart == 3) type = value;
      if (at - indentStart == 5) id = value;
    } else if (const auto l = line.find(leaf); l != std::string::npos) {
      const auto size = line.find("Size: 0x", l);
      if (size != std::string::npos) out[type][id] = std::stoul(line.substr(size + 8), nullptr, 16);
    }
  }
  return out;
}

// Each of the seven DLLs carries the same bitmaps as its Linux build, byte
// count for byte count, and a version resource.
TEST(WindowsBuild, EveryModuleDllCarriesItsBitmapsAndAVersion) {
  constexpr std::uint32_t kBitmap = 2;
  constexpr std::uint32_t kVersion = 16;
  for (const char* name : {"flightlog", "ignition_selector", "starter_crank", "fuel_ratio_lever",
                           "vintage_altimeter", "vintage_tachometer", "vintage_airspeed"}) {
    SCOPED_TRACE(name);
    const std::string dll = testsupport::WindowsDist() + "/" + name + ".dll";
    ASSERT_TRUE(std::filesystem::exists(dll)) << dll << " is missing";
    const auto resources = Resources(dll);
    ASSERT_TRUE(resources.contains(kBitmap)) << dll << " has no BITMAP resources";
    const auto linux = panelhost::Module::Load(testsupport::ModulePath(name));
    std::map<std::uint32_t, std::size_t> expected;
    for (const auto id : linux->BitmapIds()) expected[id] = linux->BitmapResource(id).size();
    EXPECT_EQ(resources.at(kBitmap), expected);
    ASSERT_TRUE(resources.contains(kVersion)) << dll << " has no version resource";
    EXPECT_EQ(resources.at(kVersion).size(), 1U);
    EXPECT_TRUE(resources.at(kVersion).contains(1)) << "the version resource has id 1";
  }
}

}  // namespace

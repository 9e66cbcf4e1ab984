// The release archives of make dist: what they hold, their checksums, the
// version resource of every DLL, that the DLLs are stripped, and that their
// PE headers and imports stay within what Windows XP provides.
#include "tests/dist/package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Drops empty lines, so a trailing newline or blank separator lines in a tool's output never
// become entries: "a\n\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// unzip -Z1 lists the entry names in archive order; tar -t likewise.
std::vector<std::string> Listing(const std::filesystem::path& archive) {
  // Any archive not ending in .zip goes to tar -tzf. A failed listing is recorded as a failure,
  // but whatever lines the tool printed are still returned.
  const auto result = testsupport::Run(
      (archive.extension() == ".zip" ? "unzip -Z1 " : "tar -tzf ") + archive.string());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return Lines(result.output);
}

// An unpacked modules package in a fresh folder, for the tests that read it.
class Unpacked : public ::testing::Test {
 protected:
  // REQUIRE_PACKAGE skips before anything is unpacked. If unpacking fails, the ASSERT ends SetUp,
  // so no test body runs on a half-unpacked folder.
  void SetUp() override {
    REQUIRE_PACKAGE();
    ASSERT_EQ(package::Unpack(package::ModulesZip(), dir_.path()), "");
    top_ = dir_.path() / package::ModulesTop();
  }
  std::filesystem::path Dll(const std::string& module) const {
    return top_ / "gauges" / (module + ".dll");
  }
  // The seven module DLLs in Modules() order, then GaugeSound.dll from the archive's top folder:
  // eight paths, which every all-DLL check walks.
  std::vector<std::filesystem::path> AllDlls() const {
    std::vector<std::filesystem::path> dlls;
    for (const auto& m : package::Modules()) dlls.push_back(Dll(m));
    dlls.push_back(top_ / "GaugeSound.dll");
    return dlls;
  }

  // A fresh folder per test: each test unpacks its own copy, so the byte appended in the checksum
  // test reaches no other test.
  testsupport::TempDir dir_;
  std::filesystem::path top_;
};

TEST(Package, ModulesArchiveHoldsExactlyTheInstalledFilesInAFixedOrder) {
  REQUIRE_PACKAGE();
  // Expected order: GaugeSound.dll, INSTALL.txt and the sound file, then the module DLLs sorted by
  // name rather than in Modules() order, and SHA256SUMS last. ElementsAreArray checks count and
  // order alike, so an extra, missing or moved entry fails.
  const std::string top = package::ModulesTop() + "/";
  std::vector<std::string> expected = {top + "GaugeSound.dll", top + "INSTALL.txt",
                                       top + "SOUND/QLMT_Zx401_sw1.wav"};
  std::vector<std::string> sorted = package::Modules();
  std::sort(sorted.begin(), sorted.end());
  for (const auto& m : sorted) expected.push_back(top + "gauges/" + m + ".dll");
  expected.push_back(top + "SHA256SUMS");
  EXPECT_THAT(Listing(package::ModulesZip()), ElementsAreArray(expected));

  // Every entry carries the same time: the release's, not the build's.
  const auto verbose = testsupport::Run("unzip -Z -T " + package::ModulesZip().string());
  std::set<std::string> times;
  for (const auto& line : Lines(verbose.output)) {
    std::smatch m;
    // Takes the yyyymmdd.hhmmss field that unzip -Z -T prints on each entry line; header and total
    // lines do not match and add nothing.
    if (std::regex_search(line, m, std::regex(R"( (\d{8}\.\d{6}) )"))) times.insert(m[1]);
  }
  // One distinct time across all entries; an empty set, where nothing matched, fails too.
  EXPECT_EQ(times.size(), 1u) << verbose.output;
}

TEST(Package, HostArchivesHoldPanelhostWithItsSoundLibraryAndNotes) {
  REQUIRE_PACKAGE();
  const std::string win = "panelhost-" + package::Version() + "-win32/";
  // The zip lists only files, while the tar listing starts with the top folder itself, which is
  // why the Linux list begins with `linux` alone.
  EXPECT_THAT(
      Listing(package::HostZip()),
      ElementsAreArray({win + "GaugeSound.dll", win + "README.txt", win + "panelhost.exe"}));
  const std::string linux = "panelhost-" + package::Version() + "-linux-i386/";
  EXPECT_THAT(Listing(package::HostTarGz()),
              ElementsAreArray(
                  {linux, linux + "README.txt", linux + "libGaugeSound.so", linux + "panelhost"}));
  const auto owners = testsupport::Run("tar -tvzf " + package::HostTarGz().string());
  // In tar -tv output each member shows owner/group; 0/0 on every line means the packing user's
  // ids are not recorded.
  for (const auto& line : Lines(owners.output)) EXPECT_THAT(line, HasSubstr(" 0/0 "));
}

TEST_F(Unpacked, ChecksumsInsideAndBesideTheArchivesHold) {
  // Inside: every file but SHA256SUMS itself, each checked.
  const auto inside = testsupport::Run("cd " + top_.string() + " && sha256sum -c SHA256SUMS");
  EXPECT_EQ(inside.exitCode, 0) << inside.output;
  // sha256sum prints one line per checked file: GaugeSound.dll, INSTALL.txt, the sound file and
  // the seven module DLLs make 10.
  EXPECT_EQ(Lines(inside.output).size(), 10u) << inside.output;
  // Beside: the five archives.
  const auto beside =
      testsupport::Run("cd " + package::ReleaseDir().string() + " && sha256sum -c SHA256SUMS");
  EXPECT_EQ(beside.exitCode, 0) << beside.output;
  EXPECT_EQ(Lines(beside.output).size(), 5u) << beside.output;

  // A damaged file is caught.
  { std::ofstream(Dll("starter_crank"), std::ios::app) << "x"; }
  const auto damaged = testsupport::Run("cd " + top_.string() + " && sha256sum -c SHA256SUMS");
  EXPECT_NE(damaged.exitCode, 0);
  EXPECT_THAT(damaged.output, HasSubstr("gauges/starter_crank.dll: FAILED"));
}

TEST_F(Unpacked, InstallTextSaysWhereEachFileGoesAndTheMinimumWindows) {
  const std::string text = package::Slurp(top_ / "INSTALL.txt");
  EXPECT_THAT(text, HasSubstr("\r\n")) << "Notepad of the era needs CR LF line ends";
  EXPECT_THAT(text, HasSubstr("Windows XP or later"));
  EXPECT_THAT(text, HasSubstr("gauge folder"));
  EXPECT_THAT(text, HasSubstr("GaugeSound.dll"));
  // The doubled backslash in the literal is one backslash in the text, the Windows form of the
  // path.
  EXPECT_THAT(text, HasSubstr("SOUND\\QLMT_Zx401_sw1.wav"));
  EXPECT_THAT(text, HasSubstr("sha256sum -c SHA256SUMS"));
  for (const auto& m : package::Modules()) EXPECT_THAT(text, HasSubstr(m + ".dll")) << m;
  EXPECT_THAT(text, HasSubstr(package::Version()));
}

// The version resource as windres prints it back: VALUE "Name", "text".
std::map<std::string, std::string> VersionFields(const std::filesystem::path& binary) {
  // windres -O rc prints the resource back as rc text. Two patterns feed one map: string-table
  // VALUE lines and the fixed FILEVERSION/PRODUCTVERSION lines. Each puts the name in group 1 and
  // the text in group 2, as printed, e.g. "1, 0, 0, 0".
  const auto result = testsupport::Run("i686-w64-mingw32-windres -O rc -i " + binary.string());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::map<std::string, std::string> fields;
  const std::regex value(R"re(VALUE "(\w+)", "([^"]*)")re");
  const std::regex fixed(R"(^\s*(FILEVERSION|PRODUCTVERSION) (.*)$)");
  for (const auto& line : Lines(result.output)) {
    std::smatch m;
    // The VALUE pattern is tried first; a later line with the same name overwrites an earlier one.
    if (std::regex_search(line, m, value) || std::regex_search(line, m, fixed)) {
      fields[m[1]] = m[2];
    }
  }
  return fields;
}

// The gauge names panelhost lists for the Linux build of a module.
std::vector<std::string> GaugeNames(const std::string& module) {
  // Runs the Linux panelhost's list command on the module's Linux build. Only lines of two spaces,
  // a name, spaces and "version N" count as gauges. A failing command yields no names, which the
  // caller asserts against.
  const auto result =
      testsupport::Run(testsupport::Panelhost() + " list " + testsupport::ModulePath(module));
  std::vector<std::string> names;
  for (const auto& line : Lines(result.output)) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(^  (\w+) +version \d+)"))) names.push_back(m[1]);
  }
  return names;
}

TEST_F(Unpacked, EveryDllShowsTheVersionAndItsDetails) {
  const std::string version = package::Version();
  // The module records' version resource is published as 1.0.0.0.
  EXPECT_EQ(version, "1.0.0.0");
  std::vector<std::filesystem::path> binaries = AllDlls();
  const std::filesystem::path host = dir_.path() / "host";
  ASSERT_EQ(package::Unpack(package::HostZip(), host), "");
  // panelhost.exe comes from the host zip, unpacked into its own folder beside the modules, making
  // nine binaries checked.
  binaries.push_back(host / ("panelhost-" + version + "-win32") / "panelhost.exe");
  for (const auto& binary : binaries) {
    SCOPED_TRACE(binary.filename().string());
    const auto fields = VersionFields(binary);
    // A missing field compares as "" instead of throwing from at(), so the failure shows the
    // absence. The fixed versions use comma-space separators, while the string fields must equal
    // VERSION's text.
    EXPECT_EQ(fields.count("FILEVERSION") ? fields.at("FILEVERSION") : "", "1, 0, 0, 0");
    EXPECT_EQ(fields.count("PRODUCTVERSION") ? fields.at("PRODUCTVERSION") : "", "1, 0, 0, 0");
    for (const char* key : {"FileVersion", "ProductVersion"}) {
      EXPECT_EQ(fields.count(key) ? fields.at(key) : "", version) << key;
    }
    EXPECT_EQ(fields.count("OriginalFilename") ? fields.at("OriginalFilename") : "",
              binary.filename().string());
    EXPECT_EQ(fields.count("ProductName") ? fields.at("ProductName") : "", "Gauge panel modules");
    EXPECT_THAT(fields.count("LegalCopyright") ? fields.at("LegalCopyright") : "",
                ::testing::StartsWith("Copyright (C) "));
    EXPECT_FALSE(fields.count("FileDescription") == 0 || fields.at("FileDescription").empty());
  }
  // A module's description names every gauge it holds.
  for (const auto& m : package::Modules()) {
    const auto fields = VersionFields(Dll(m));
    const std::string description =
        fields.count("FileDescription") ? fields.at("FileDescription") : "";
    const auto gauges = GaugeNames(m);
    // Asserted rather than expected: an empty gauge list would let the HasSubstr loop below pass
    // with nothing checked.
    ASSERT_FALSE(gauges.empty()) << m;
    for (const auto& g : gauges) EXPECT_THAT(description, HasSubstr(g)) << m;
  }
}

// Sizes are a benchmark (the README reports them), not a limit; what is tested
// is that nothing a user does not need is shipped: no symbols, no debug data.
TEST_F(Unpacked, DllsAreStripped) {
  for (const auto& dll : AllDlls()) {
    const auto headers = testsupport::Run("i686-w64-mingw32-objdump -h " + dll.string());
    ASSERT_EQ(headers.exitCode, 0) << headers.output;
    // objdump -h lists section names; any name containing ".debug" means debug data was shipped.
    EXPECT_THAT(headers.output, ::testing::Not(HasSubstr(".debug"))) << dll;
    const auto symbols = testsupport::Run("i686-w64-mingw32-objdump -t " + dll.string());
    EXPECT_THAT(symbols.output, HasSubstr("no symbols")) << dll;
    // Only reports each size on stdout for the README's figures; nothing here asserts on it.
    std::printf("%-24s %8ju bytes\n", dll.filename().c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(dll)));
  }
}

// What the package promises: Windows XP (NT 5.1) or later, and nothing
// imported that XP's system libraries lack. Each name below is in XP's
// KERNEL32, msvcrt, USER32 and WINMM.
const std::map<std::string, std::set<std::string>>& PromisedImports() {
  // Allowed imports per DLL, keyed by the name exactly as objdump prints it, case included, hence
  // WINMM.DLL. Ordinal-only imports are written "#n" to match how the test renders them. The
  // function-local static is built once.
  static const std::map<std::string, std::set<std::string>> promised = {
      {"KERNEL32.dll",
       {"DeleteCriticalSection", "EnterCriticalSection", "FreeLibrary", "GetLastError",
        "GetModuleHandleA", "GetModuleHandleW", "GetProcAddress", "InitializeCriticalSection",
        "IsDBCSLeadByteEx", "LeaveCriticalSection", "LoadLibraryA", "MultiByteToWideChar", "Sleep",
        "TlsGetValue", "VirtualProtect", "VirtualQuery", "WideCharToMultiByte"}},
      {"msvcrt.dll",
       {"__mb_cur_max", "_amsg_exit", "_errno",  "_initterm", "_iob",      "_lock",   "_unlock",
        "abort",        "atoi",       "calloc",  "fclose",    "fflush",    "fopen",   "fputc",
        "fread",        "free",       "fseek",   "ftell",     "fwrite",    "getenv",  "localeconv",
        "malloc",       "memcpy",     "memset",  "realloc",   "setlocale", "setvbuf", "strchr",
        "strerror",     "strlen",     "strncmp", "vfprintf",  "wcslen"}},
      {"USER32.dll", {"wsprintfA"}},
      {"WINMM.DLL", {"PlaySoundA", "waveOutGetNumDevs"}},
      // Our sound library, by ordinal only: 1 load, 7 play, 11 prepare, 14 release.
      {"GaugeSound.dll", {"#1", "#7", "#11", "#14"}},
  };
  return promised;
}

TEST_F(Unpacked, PeHeadersAndImportsStayWithinWhatWindowsXpProvides) {
  const std::regex dllName(R"(^\s*DLL Name: (\S+))");
  // An import line: a hex column, a decimal column, then a name that cannot start with a digit.
  const std::regex byName(R"(^\s+[0-9a-f]+\s+\d+\s+([A-Za-z_]\w*)\s*$)");
  const std::regex byOrdinal(R"(^\s+[0-9a-f]+\s+(\d+)\s+<none>\s*$)");
  for (const auto& dll : AllDlls()) {
    SCOPED_TRACE(dll.filename().string());
    const auto result = testsupport::Run("i686-w64-mingw32-objdump -p " + dll.string());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, std::string> header;
    std::string current;
    // Counts every import line matched in this binary, across all its DLLs.
    std::size_t imports = 0;
    for (const auto& line : Lines(result.output)) {
      std::smatch m;
      if (std::regex_search(line, m, std::regex(R"(^(\w+Version|Time/Date)\s+(.*)$)"))) {
        // emplace keeps the first value if a header field name repeats.
        header.emplace(m[1], m[2]);
      } else if (std::regex_search(line, m, dllName)) {
        current = m[1];
        // A DLL missing from the map fails here, and each of its imports fails again below,
        // because find returns end().
        EXPECT_EQ(PromisedImports().count(current), 1u) << "imports from " << current;
      } else if (!current.empty() &&
                 (std::regex_match(line, m, byName) || std::regex_match(line, m, byOrdinal))) {
        const std::string name =
            std::isdigit(static_cast<unsigned char>(m.str(1)[0])) ? "#" + m.str(1) : m.str(1);
        const auto promised = PromisedImports().find(current);
        EXPECT_TRUE(promised != PromisedImports().end() && promised->second.count(name) == 1)
            << current << " " << name << " is not in the promised set";
        ++imports;
      }
    }
    // Guards against a change in objdump's output: if no import lines matched, the promised-set
    // check would pass with nothing checked.
    EXPECT_GT(imports, 5u) << result.output;
    // operator[] yields "" for a field that was never seen, so a missing field fails as empty
    // rather than throwing.
    EXPECT_EQ(header["MajorOSystemVersion"], "5");
    EXPECT_EQ(header["MinorOSystemVersion"], "1");
    EXPECT_EQ(header["MajorSubsystemVersion"], "5");
    EXPECT_EQ(header["MinorSubsystemVersion"], "1");
    // No link time stamp: the same bytes from every build.
    EXPECT_THAT(header["Time/Date"], HasSubstr("1970")) << "link time stamp present";
  }
}

}  // namespace

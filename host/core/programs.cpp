/*
 * Searches the folders on PATH for an executable with a given name, stopping at the first match.
 * Each entry between separators is tried in order, with each suffix the platform allows. On POSIX
 * a candidate must be a regular file with execute permission; on Windows any regular file counts.
 */
#include "host/core/programs.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace panelhost {

namespace {

#ifdef _WIN32
constexpr char kSeparator = ';';
// ".exe" is tried before the bare name in each folder.
constexpr std::string_view kSuffixes[] = {".exe", ""};
bool Executable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}
#else
constexpr char kSeparator = ':';
constexpr std::string_view kSuffixes[] = {""};
bool Executable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}
#endif

}  // namespace

std::optional<std::filesystem::path> FindProgram(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const char* path = std::getenv("PATH");
  const std::string_view folders = path != nullptr ? path : "";
  std::size_t start = 0;
  // The <= gives a trailing separator a final empty entry, which means the working folder. An
  // unset or empty PATH gives one pass over ".". For "/bin:" the search tries /bin, then ".".
  while (start <= folders.size()) {
    std::size_t end = folders.find(kSeparator, start);
    if (end == std::string_view::npos) end = folders.size();
    // An empty entry is the working folder, as the shell takes it.
    const std::string_view folder = folders.substr(start, end - start);
    const std::filesystem::path base = folder.empty() ? "." : std::filesystem::path(folder);
    for (const auto suffix : kSuffixes) {
      auto candidate = base / (std::string(name) + std::string(suffix));
      if (Executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace panelhost

/*
 * Creates a new gauge project folder from templates that are linked into the program as a table of
 * named byte blocks. WriteProject checks the name, the kind and that the folder is absent. It then
 * copies every template under "<kind>/" into a temporary folder beside the target, renaming the
 * two generic files after the gauge and replacing each "@NAME@" in files other than PNGs. Last, it
 * renames the temporary folder into place, and any failure removes the temporary folder before the
 * error leaves.
 */
#include "host/scaffold/scaffold.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>

#include "host/core/error.h"

namespace {

// The templates carried inside panelhost (template_files.S, generated).
struct TemplateFile {
  // This is read as a C string below. Only entries whose name starts with the requested kind and
  // '/' are used.
  const char* name;  // "needle/gauge.cpp"
  // Exactly `size` bytes are used, not a C string, so this may hold any bytes, PNG data included.
  const char* data;
  std::uint32_t size;
};

}  // namespace

extern "C" const std::uint32_t panelhost_template_count;
extern "C" const TemplateFile panelhost_template_files[];

namespace panelhost::scaffold {

namespace {

constexpr std::size_t kMaxName = 64;

// True only for a non-empty ASCII name that starts with a letter or '_' and continues with
// letters, digits or '_'. For example, "2d" and "a-b" both fail.
bool IsIdentifier(const std::string& name) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !name.empty() && letter(name[0]) &&
         std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

// A template's path in the project: gauge.cpp and gauge.scn take the gauge's name.
std::string ProjectPath(std::string_view templatePath, const std::string& name) {
  std::string path(templatePath);
  for (const char* generic : {"gauge.cpp", "gauge.scn"}) {
    // Only an exact match is renamed. With name "alt", "gauge.cpp" becomes "alt.cpp", since
    // substr(5) keeps ".cpp", while "art/gauge.cpp" is left as it is.
    if (path == generic) path = name + std::string(generic).substr(5);
  }
  return path;
}

std::string Filled(std::string_view text, const std::string& name) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view kPlaceholder = "@NAME@";
  std::size_t at = 0;
  // Each pass copies the text before the next "@NAME@" and then the name, and resumes just after
  // the placeholder. The text after the last placeholder is appended below, so text without any
  // placeholder comes back unchanged.
  for (std::size_t found; (found = text.find(kPlaceholder, at)) != std::string_view::npos;
       at = found + kPlaceholder.size()) {
    out.append(text.substr(at, found - at));
    out.append(name);
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kinds = {"needle", "readout", "switch"};
  return kinds;
}

std::vector<std::string> WriteProject(const std::string& name, const std::string& kind,
                                      const std::filesystem::path& folder) {
  if (!IsIdentifier(name) || name.size() > kMaxName) {
    throw Error("\"" + name +
                "\" is not a gauge name: it names the module, its gauge and its files, so it is "
                "a C identifier (letters, digits and _, not starting with a digit) of at most " +
                std::to_string(kMaxName) + " characters");
  }
  if (std::find(Kinds().begin(), Kinds().end(), kind) == Kinds().end()) {
    throw Error("no kind \"" + kind + "\"; the kinds are needle, readout and switch");
  }
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link at `folder` counts as existing.
  if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found) {
    throw Error(folder.string() + ": already exists; panelhost new writes a new folder only");
  }
  const std::filesystem::path temp = folder.string() + ".new-tmp";
  // Clears anything an earlier interrupted run left under the temporary name, so old files cannot
  // end up in the new project.
  std::filesystem::remove_all(temp, ec);
  std::vector<std::string> written;
  try {
    const std::string prefix = kind + "/";
    for (std::uint32_t i = 0; i < panelhost_template_count; ++i) {
      const TemplateFile& file = panelhost_template_files[i];
      const std::string_view templateName(file.name);
      if (!templateName.starts_with(prefix)) continue;
      const std::string path = ProjectPath(templateName.substr(prefix.size()), name);
      const std::string_view bytes(file.data, file.size);
      // PNG art is copied byte for byte; every other file has its placeholders filled.
      const std::string content = path.ends_with(".png") ? std::string(bytes) : Filled(bytes, name);
      const std::filesystem::path target = temp / path;
      std::filesystem::create_directories(target.parent_path());
      std::ofstream out(target, std::ios::binary);
      out.write(content.data(), static_cast<std::streamsize>(content.size()));
      out.close();
      // The stream is checked after close, so a failure while flushing also counts.
      if (!out) throw Error(target.string() + ": cannot write it");
      written.push_back(path);
    }
    std::filesystem::rename(temp, folder);
  } catch (const std::filesystem::filesystem_error& e) {
    std::filesystem::remove_all(temp, ec);
    throw Error(folder.string() + ": " + e.code().message());
  } catch (...) {
    std::filesystem::remove_all(temp, ec);
    throw;
  }
  // Sorted, so the list does not depend on the order of the template table.
  std::sort(written.begin(), written.end());
  return written;
}

}  // namespace panelhost::scaffold

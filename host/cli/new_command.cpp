// panelhost new: a new gauge project of one kind, ready to build against the
// gauge SDK.
#include <cstdio>
#include <memory>
#include <string>

#include "host/cli/command.h"
#include "host/scaffold/scaffold.h"

namespace {

// An empty folder means -o was not given.
struct NewOptions {
  std::string name;
  std::string kind;
  std::string folder;
};

int New(const NewOptions& options) {
  // The folder defaults to the name, so `new dial` writes dial/.
  const std::string folder = options.folder.empty() ? options.name : options.folder;
  // WriteProject returns the names of the files it wrote, and these are listed one per line below.
  const auto files = panelhost::scaffold::WriteProject(options.name, options.kind, folder);
  std::printf("panelhost new: %s/, a %s gauge:\n", folder.c_str(), options.kind.c_str());
  for (const auto& file : files) std::printf("  %s\n", file.c_str());
  // The eleven %s fill in, in order: the folder six times, then folder and name, folder and name,
  // and the folder again. For example, name dial gives "panelhost validate --strict
  // dial/build/dial.so".
  std::printf(
      "Build it for Linux (panelhost loads it) and for Windows (the DLL to ship):\n"
      "  cmake -S %s -B %s/build -DCMAKE_PREFIX_PATH=SDK && cmake --build %s/build\n"
      "  cmake -S %s -B %s/build-win -DCMAKE_PREFIX_PATH=SDK "
      "-DCMAKE_TOOLCHAIN_FILE=SDK/cmake/mingw-i686.cmake && cmake --build %s/build-win\n"
      "where SDK is the unpacked gauge SDK; then\n"
      "  panelhost validate --strict %s/build/%s.so\n"
      "  panelhost run %s/%s.scn -o out --modules %s/build\n",
      folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str(),
      folder.c_str(), folder.c_str(), options.name.c_str(), folder.c_str(), options.name.c_str(),
      folder.c_str());
  // Errors from WriteProject propagate to main, which prints them and exits 1.
  return 0;
}

PANELHOST_COMMAND(70, [](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<NewOptions>();
  auto* cmd = app.add_subcommand(
      "new", "Write a new gauge project: a gauge of one kind, its art and a scenario");
  cmd->add_option("NAME", options->name,
                  "the gauge's name: a C identifier, which names the module, its gauge and "
                  "its files")
      ->required();
  // IsMember refuses any other kind while parsing, so New never sees an unknown kind.
  cmd->add_option("--kind", options->kind,
                  "needle (a dial whose needle reads a variable, with a click area), readout "
                  "(digits drawn as text) or switch (a two-position lever clicked on and off)")
      ->required()
      ->check(CLI::IsMember({"needle", "readout", "switch"}));
  // Left empty when not given; New then uses NAME as the folder.
  cmd->add_option("-o,--out", options->folder,
                  "the folder to write (default: NAME); must not "
                  "exist yet");
  cmd->footer(
      "The project builds with plain CMake against the unpacked gauge SDK, for Linux (the\n"
      "module panelhost loads) and for Windows (the DLL); its art/<id>.png files are\n"
      "converted at build time. Nothing is written when the name, the kind or the folder\n"
      "is refused.");
  // Returns -1 unless new was the chosen subcommand.
  return [cmd, options] { return *cmd ? New(*options) : -1; };
});

}  // namespace

// panelhost's subcommands register themselves here, one source file each, so
// main.cpp stays a list-free dispatcher.
#pragma once

#include <CLI/CLI.hpp>
#include <cctype>
#include <functional>
#include <string>

namespace panelhost::cli {

// Adds the subcommand to `app` and returns what runs it when it was chosen;
// the runner returns the exit status and may throw std::exception.
using CommandSetup = std::function<std::function<int()>(CLI::App& app)>;

// A CLI11 validator for an output picture: panelhost writes PNG only, so a
// name with another extension (x.jpg, x.svg) is refused rather than filled
// with PNG bytes.
inline const CLI::Validator PngFile(
    [](std::string& name) -> std::string {
      const auto dot = name.find_last_of('.');
      const auto slash = name.find_last_of("/\\");
      std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                            ? std::string()
                            : name.substr(dot);
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".png") return {};
      return "panelhost writes PNG pictures only: give a file name ending in .png, not \"" + name +
             "\"";
    },
    "FILE.png");

struct CommandRegistration {
  CommandRegistration(int order, CommandSetup setup);
};

}  // namespace panelhost::cli

#define PANELHOST_CONCAT2(a, b) a##b
#define PANELHOST_CONCAT(a, b) PANELHOST_CONCAT2(a, b)
// Registers a subcommand; `order` sorts the --help listing.
#define PANELHOST_COMMAND(order, ...)                                                    \
  static const panelhost::cli::CommandRegistration PANELHOST_CONCAT(command_, __LINE__)( \
      order, __VA_ARGS__)

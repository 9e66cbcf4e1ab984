// cli/ (the command line, on top: uses every library below it).
//
// panelhost's subcommands register themselves here, one source file each
// (NAME_command.cpp), so main.cpp stays a list-free dispatcher. A new
// subcommand is one new file with one PANELHOST_COMMAND.
#pragma once

#include <CLI/CLI.hpp>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/host.h"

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

// Every registered subcommand with its place in the --help listing.
std::vector<std::pair<int, CommandSetup>>& Commands();

// Loads a module for a subcommand that reads its records and runs its
// gauges (list, describe, render). Its records are first checked in a child
// process, as validate does, since a header or element address outside the
// module would crash panelhost as it follows it: a module that breaks a
// record rule is an Error naming the first broken rule and pointing to
// validate. A file that cannot be loaded at all gives Module::Load's own
// message.
std::unique_ptr<Module> LoadChecked(const std::string& path);

// Checks a module file's records the same way without keeping it loaded
// (run checks each module of the scenario before playing it).
void RequireSoundRecords(const std::string& path);

// The module's gauge of that name, or an Error that lists its gauges.
gauge::GaugeHeaderBase* GaugeNamed(const Module& module, const std::string& name);

}  // namespace panelhost::cli

#define PANELHOST_CONCAT2(a, b) a##b
#define PANELHOST_CONCAT(a, b) PANELHOST_CONCAT2(a, b)
// Registers a subcommand; `order` sorts the --help listing.
#define PANELHOST_COMMAND(order, ...)                                                    \
  static const panelhost::cli::CommandRegistration PANELHOST_CONCAT(command_, __LINE__)( \
      order, __VA_ARGS__)

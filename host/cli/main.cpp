// panelhost: a headless host for gauge modules. The subcommands register
// themselves (command.h), one source file each; this file only builds the
// command line from them, adds `help` and runs the one chosen.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/cli/command.h"

namespace {

const char* kHostRules = R"(Host rules (what the records leave to the host):
  transparency  pure black (0,0,0) pixels of every bitmap are transparent
  needles       the angle is interpolated through the calibration points as seen
                from the pivot, turning clockwise from one point to the next; two
                points at the same spot are a full turn; values beyond the table
                stay at its ends, NaN at the first point
  icons         mode 0: the value is the bitmap index, out of range shows none;
                mode 1: the value clamped to [0, selection parameter];
                mode 3: a negative value (the off state -1) shows none, else the
                value clamped to the last bitmap; before the first update an icon
                shows its first bitmap
  strings       Liberation Mono (metrically Courier New), em height = box height,
                centred on one line in the text colour; a text longer than the
                element's character count is cut there and reported
  sliders       y = position + y scale * y variable; the x variable does not move it
  failures      --fail KEY: bound action 1 freezes the element's value, action 2
                hides it; bound on the root, the action takes the whole gauge
                (frozen: it keeps its picture; hidden: nothing of it is drawn)
  mouse         an event hits the first click area (list order) whose box holds
                the point and whose mask has the event's bit: 0x20000000 is a left
                click, 0x00200000 the left button held
  draw flags    checked per kind by validate (1 image, 3 needle/icon/slider,
                6 string); otherwise unused
  default width recorded by list; render draws at the background's own size
)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"panelhost: a headless host for gauge modules"};
  app.require_subcommand(1);
  auto& commands = panelhost::cli::Commands();
  std::stable_sort(commands.begin(), commands.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::function<int()>> runners;
  runners.reserve(commands.size());
  for (auto& [order, setup] : commands) runners.push_back(setup(app));
  // `panelhost help [COMMAND]`, the same as --help.
  std::string helpTopic;
  auto* help = app.add_subcommand("help", "Show this help, or a subcommand's");
  help->add_option("COMMAND", helpTopic, "the subcommand");
  // Set after the subcommands exist, so that only the top-level help shows it.
  app.footer(std::string(kHostRules) +
             "\nExit status: 0 success (warnings included), 1 any error or failed check, "
             "130 interrupted.");
  // An unknown subcommand would only get CLI11's "A subcommand is required".
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    std::string names;
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) {
      known = known || sub->get_name() == word;
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "panelhost: unknown subcommand \"%s\"; the subcommands are %s\n",
                   word.c_str(), names.c_str());
      return 1;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the help or the error; every usage error exits 1.
    return app.exit(e) == 0 ? 0 : 1;
  }
  if (*help) {
    // App::help() would show the selected subcommand's, i.e. help's own.
    if (helpTopic.empty()) {
      std::fputs(
          app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal).c_str(),
          stdout);
      return 0;
    }
    for (CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == helpTopic && sub != help) {
        std::fputs(sub->help(app.get_name()).c_str(), stdout);
        return 0;
      }
    }
    std::fprintf(stderr, "panelhost: no subcommand \"%s\"; run `panelhost help`\n",
                 helpTopic.c_str());
    return 1;
  }
  try {
    for (auto& run : runners) {
      if (const int status = run(); status >= 0) return status;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panelhost: %s\n", e.what());
    return 1;
  }
  return 0;
}

// panelhost: a headless host for gauge modules.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "host/checks/stress.h"
#include "host/checks/validate.h"
#include "host/cli/command.h"
#include "host/core/engine_model.h"
#include "host/core/files.h"
#include "host/core/host.h"
#include "host/draw/render.h"
#include "host/inspect/describe.h"
#include "host/play/panel.h"

namespace {

using panelhost::Error;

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

int List(const std::string& path) {
  auto module = panelhost::Module::Load(path);
  std::printf("%s: module id 0x%X, %zu gauge(s)\n", path.c_str(), module->linkage()->moduleId,
              module->gauges().size());
  for (gauge::GaugeHeaderBase* h : module->gauges()) {
    std::printf("  %-20s version %u, default width %u\n", h->name, h->version, h->defaultWidth);
  }
  if (const std::string version = module->FileVersion(); !version.empty()) {
    std::printf("  file version %s\n", version.c_str());
  }
  std::printf("  bitmaps:");
  for (std::uint32_t id : module->BitmapIds()) std::printf(" %u", id);
  std::printf("\n");
  return 0;
}

// The gauge of that name, or an Error that lists the module's gauges.
gauge::GaugeHeaderBase* GaugeNamed(const panelhost::Module& module, const std::string& name) {
  if (gauge::GaugeHeaderBase* header = module.FindGauge(name)) return header;
  std::string names;
  for (const gauge::GaugeHeaderBase* h : module.gauges()) {
    names += (names.empty() ? "" : ", ") + std::string("\"") + h->name + "\"";
  }
  throw Error(module.path() + ": no gauge named \"" + name + "\"; its gauges are " + names);
}

int Describe(const std::string& path, const std::string& gaugeName, bool json) {
  auto module = panelhost::Module::Load(path);
  std::vector<panelhost::GaugeDescription> gauges;
  if (!gaugeName.empty()) {
    gauges.push_back(panelhost::DescribeGauge(*module, GaugeNamed(*module, gaugeName)));
  } else {
    for (gauge::GaugeHeaderBase* h : module->gauges())
      gauges.push_back(panelhost::DescribeGauge(*module, h));
  }
  const std::string text =
      json ? panelhost::DescriptionJson(path, gauges) : panelhost::DescriptionText(gauges);
  std::fputs(text.c_str(), stdout);
  return 0;
}

struct Setting {
  std::uint32_t token;
  double value;
};

Setting ParseSetting(const std::string& text, const char* what) {
  const auto eq = text.find('=');
  try {
    if (eq == std::string::npos) throw std::invalid_argument(text);
    std::size_t used = 0;
    const unsigned long token = std::stoul(text.substr(0, eq), &used, 0);
    if (used != eq || token > 0xFFFFFFFFul) throw std::invalid_argument(text);
    const std::string v = text.substr(eq + 1);
    const double value = std::stod(v, &used);
    if (used != v.size()) throw std::invalid_argument(text);
    return {static_cast<std::uint32_t>(token), value};
  } catch (const std::exception&) {
    throw Error(std::string(what) + " expects " +
                (std::string(what) == "--word" ? "BYTE_OFFSET" : "TOKEN") + "=VALUE, got \"" +
                text + "\"");
  }
}

int Render(const std::string& path, const std::string& gaugeName, const std::string& out,
           const std::vector<std::string>& sets, const std::vector<std::string>& words,
           const std::vector<std::uint32_t>& failures, const std::vector<std::string>& clicks,
           int updates, bool sounds) {
  auto module = panelhost::Module::Load(path);
  gauge::GaugeHeaderBase* header = GaugeNamed(*module, gaugeName);
  panelhost::Host host;
  host.Attach(*module);
  for (const auto& s : sets) {
    const Setting setting = ParseSetting(s, "--set");
    host.SetVariable(setting.token, setting.value);
  }
  for (const auto& w : words) {
    const Setting setting = ParseSetting(w, "--word");
    if (setting.token + 4 > panelhost::Host::kDataBlockBytes || setting.token % 4 != 0) {
      throw Error("--word offset " + std::to_string(setting.token) +
                  " is not a word of the data block");
    }
    host.SetDataWord(setting.token, static_cast<std::int32_t>(setting.value));
  }
  for (std::uint32_t key : failures) host.SetFailure(key, true);
  // --sounds: the sound library's calls since the last line, as its observer
  // reported them ("load 1", "play 0", ...), one line per moment.
  const auto printSounds = [&](const std::string& moment) {
    if (!sounds) return;
    std::printf("sounds at %s:", moment.c_str());
    for (const auto& call : host.soundCalls()) {
      std::printf(" %s %d", call.operation.c_str(), static_cast<int>(call.result));
    }
    std::printf("\n");
    host.ClearSounds();
  };
  for (const auto& c : clicks) {
    int x = 0, y = 0;
    char extra = 0;
    if (std::sscanf(c.c_str(), "%d,%d%c", &x, &y, &extra) != 2) {
      throw Error("--click expects X,Y, got \"" + c + "\"");
    }
  }
  // The engine model carries out the engine controls' key events, as in a
  // run; files a gauge writes (the recorder's log) go to a temporary folder
  // that is removed afterwards, never the current one. The SOUND/ folder a
  // gauge's relative sound paths mean is copied there: the current folder's,
  // as a simulator installation has it beside the host, else the module
  // folder's, as in the build's dist folder.
  panelhost::EngineModel engine(host);
  engine.Install();
  const std::string target = std::filesystem::absolute(out).string();
  const panelhost::TemporaryFolder scratch("render");
  {
    std::error_code ec;
    std::filesystem::path soundFolder = std::filesystem::absolute("SOUND");
    if (!std::filesystem::is_directory(soundFolder, ec)) {
      soundFolder = std::filesystem::absolute(path).parent_path() / "SOUND";
    }
    if (std::filesystem::is_directory(soundFolder, ec)) {
      std::filesystem::copy(soundFolder, scratch.path() / "SOUND",
                            std::filesystem::copy_options::recursive, ec);
    }
  }
  const panelhost::WorkingFolder working(scratch.path());
  panelhost::Gauge g(host, *module, header);
  g.Start(0);
  printSounds("install");
  auto frame = [&] {
    g.Frame();
    engine.Step(1.0 / panelhost::kTicksPerSecond);
  };
  for (const auto& c : clicks) {
    int x = 0, y = 0;
    std::sscanf(c.c_str(), "%d,%d", &x, &y);
    frame();
    if (!g.Click(x, y)) {
      std::fprintf(stderr, "panelhost: warning: --click %s hit no click area of \"%s\"\n",
                   c.c_str(), gaugeName.c_str());
    }
    printSounds("click " + c);
  }
  for (int i = 0; i < updates; ++i) frame();
  const panelhost::Image image = panelhost::RenderGauge(g);
  panelhost::WritePng(image, target);
  std::printf("wrote %s (%d x %d pixels)\n", out.c_str(), image.width, image.height);
  for (const auto& p : host.problems()) std::fprintf(stderr, "panelhost: %s\n", p.c_str());
  g.Kill();
  printSounds("kill");
  return 0;
}

}  // namespace

namespace panelhost::cli {
namespace {
std::vector<std::pair<int, CommandSetup>>& Commands() {
  static std::vector<std::pair<int, CommandSetup>> commands;
  return commands;
}
}  // namespace

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
  Commands().emplace_back(order, std::move(setup));
}
}  // namespace panelhost::cli

namespace {

PANELHOST_COMMAND(10, [](CLI::App& app) -> std::function<int()> {
  auto path = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("list", "List a module's gauges and bitmaps");
  cmd->add_option("MODULE", *path, "module binary (.so or .dll)")->required();
  return [cmd, path] { return *cmd ? List(*path) : -1; };
});

struct DescribeOptions {
  std::string module, gauge;
  bool json = false;
};

PANELHOST_COMMAND(15, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<DescribeOptions>();
  auto* cmd = app.add_subcommand(
      "describe",
      "A gauge's reference for scenarios: size, variables and units, click areas and what "
      "they send, failure keys");
  cmd->add_option("MODULE", o->module, "module binary (.so or .dll)")->required();
  cmd->add_option("GAUGE", o->gauge, "gauge name (default: every gauge of the module)");
  cmd->add_flag("--json", o->json, "print the description as one JSON document");
  return [cmd, o] { return *cmd ? Describe(o->module, o->gauge, o->json) : -1; };
});

struct ValidateOptions {
  std::vector<std::string> paths;
  bool strict = false;
  bool json = false;
  bool inProcess = false;
  std::optional<std::uint32_t> seed;
  panelhost::StrictOptions strictOptions;
};

PANELHOST_COMMAND(20, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<ValidateOptions>();
  auto* cmd = app.add_subcommand("validate", "Check every record rule of one or more modules");
  cmd->add_option("MODULE", o->paths, "module binaries")->required();
  cmd->add_flag("--strict", o->strict,
                "also run the module's code: hostile values, untouched records, no allocation or "
                "file in value callbacks, life-cycle stress (each check in a child process)");
  cmd->add_flag("--json", o->json, "print the findings as one JSON document");
  cmd->add_option("--seed", o->seed,
                  "seed of the random hostile values (default: a fresh one, printed)");
  cmd->add_option("--timeout", o->strictOptions.timeoutSeconds, "time limit of one check, seconds")
      ->check(CLI::Range(1, 3600));
  cmd->add_option("--check", o->strictOptions.only,
                  "run only checks whose name starts with this (repeatable)")
      ->allow_extra_args(false);  // one name per --check: the module paths follow
  cmd->add_flag("--in-process", o->inProcess,
                "run the checks in panelhost's own process (no crash isolation)");
  return [cmd, o] {
    if (!*cmd) return -1;
    // A --check that selects nothing would pass with no check run.
    const std::vector<std::string> names = panelhost::StrictCheckNames();
    for (const std::string& prefix : o->strictOptions.only) {
      const bool any = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
      if (any) continue;
      std::string list;
      for (const std::string& n : names) list += "\n  " + n;
      throw Error("--check \"" + prefix + "\" names no check; the checks are:" + list);
    }
    if (!o->strictOptions.only.empty() && !o->strict)
      throw Error("--check selects run-time checks: add --strict");
    // Plain validate too runs each module in a child process (unless
    // --in-process), so a module that crashes as it loads or is checked is a
    // finding naming it rather than the end of panelhost.
    panelhost::StrictOptions options = o->strictOptions;
    options.strict = o->strict;
    options.isolate = !o->inProcess;
    options.seed = o->seed ? *o->seed : panelhost::FreshSeed();
    return panelhost::RunStrictValidate(o->paths, options, o->json);
  };
});

struct RenderOptions {
  std::string module, gauge, out;
  std::vector<std::string> sets, words, clicks;
  std::vector<std::uint32_t> failures;
  int updates = 1;
  bool sounds = false;
};

PANELHOST_COMMAND(30, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<RenderOptions>();
  auto* cmd = app.add_subcommand("render", "Run a gauge and draw it to a PNG file");
  cmd->add_option("MODULE", o->module, "module binary")->required();
  cmd->add_option("GAUGE", o->gauge, "gauge name")->required();
  cmd->add_option("-o,--output", o->out, "PNG file to write")
      ->required()
      ->check(panelhost::cli::PngFile);
  cmd->add_option("--set", o->sets, "simulator variable TOKEN=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--word", o->words, "HostDataBlock word BYTE_OFFSET=VALUE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--fail", o->failures, "activate failure KEY (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--click", o->clicks, "click at gauge pixel X,Y after a frame (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--updates", o->updates, "frames to run before drawing")
      ->check(CLI::Range(0, 1000000));
  cmd->add_flag("--sounds", o->sounds,
                "print the sound library's calls after install, each click and kill");
  cmd->footer(
      "The gauge runs on a host with the engine model, as in `panelhost run`: clicks on the\n"
      "engine controls move the switch, lever and engine on the next frame (--updates).\n"
      "Files a gauge writes (the recorder's data_log.txt) go to a temporary folder, removed\n"
      "afterwards. `panelhost describe MODULE GAUGE` lists click areas and variables.");
  return [cmd, o] {
    return *cmd ? Render(o->module, o->gauge, o->out, o->sets, o->words, o->failures, o->clicks,
                         o->updates, o->sounds)
                : -1;
  };
});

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

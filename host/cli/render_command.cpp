// panelhost render: runs one gauge on a host of its own and draws it to a
// PNG file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/command.h"
#include "host/core/engine_model.h"
#include "host/core/files.h"
#include "host/core/host.h"
#include "host/draw/render.h"
#include "host/formats/scenario.h"

namespace {

using panelhost::Error;
using panelhost::cli::GaugeNamed;
using panelhost::cli::LoadChecked;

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

// --set, --word and --fail, on the host before the gauge starts.
void ApplySettings(panelhost::Host& host, const std::vector<std::string>& sets,
                   const std::vector<std::string>& words,
                   const std::vector<std::uint32_t>& failures) {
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
}

struct ClickPoint {
  int x = 0;
  int y = 0;
};

// Every --click read before the gauge runs, so a malformed one runs nothing.
std::vector<ClickPoint> ParseClicks(const std::vector<std::string>& clicks) {
  std::vector<ClickPoint> points;
  for (const auto& c : clicks) {
    ClickPoint p;
    char extra = 0;
    if (std::sscanf(c.c_str(), "%d,%d%c", &p.x, &p.y, &extra) != 2) {
      throw Error("--click expects X,Y, got \"" + c + "\"");
    }
    points.push_back(p);
  }
  return points;
}

// The SOUND/ folder a gauge's relative sound paths mean, copied into the
// folder the gauge runs in: the current folder's, as a simulator
// installation has it beside the host, else the module folder's, as in the
// build's dist folder.
void CopySoundFolder(const std::string& modulePath, const std::filesystem::path& into) {
  std::error_code ec;
  std::filesystem::path soundFolder = std::filesystem::absolute("SOUND");
  if (!std::filesystem::is_directory(soundFolder, ec)) {
    soundFolder = std::filesystem::absolute(modulePath).parent_path() / "SOUND";
  }
  if (std::filesystem::is_directory(soundFolder, ec)) {
    std::filesystem::copy(soundFolder, into / "SOUND", std::filesystem::copy_options::recursive,
                          ec);
  }
}

// --sounds: the sound library's calls since the last line, as its observer
// reported them ("load 1", "play 0", ...), one line per moment.
void PrintSounds(panelhost::Host& host, bool enabled, const std::string& moment) {
  if (!enabled) return;
  // Said once, before the first line with such a play.
  static bool toldNoDevice = false;
  if (!toldNoDevice && std::any_of(host.soundCalls().begin(), host.soundCalls().end(),
                                   panelhost::FailedForWantOfDevice)) {
    std::printf("sounds: %s\n", panelhost::kNoSoundDeviceNote);
    toldNoDevice = true;
  }
  std::printf("sounds at %s:", moment.c_str());
  for (const auto& call : host.soundCalls()) {
    std::printf(" %s %d", call.operation.c_str(), static_cast<int>(call.result));
  }
  std::printf("\n");
  host.ClearSounds();
}

struct RenderOptions {
  std::string module, gauge, out;
  std::vector<std::string> sets, words, clicks;
  std::vector<std::uint32_t> failures;
  int updates = 1;
  bool sounds = false;
};

int Render(const RenderOptions& o) {
  auto module = LoadChecked(o.module);
  gauge::GaugeHeaderBase* header = GaugeNamed(*module, o.gauge);
  panelhost::Host host;
  host.Attach(*module);
  ApplySettings(host, o.sets, o.words, o.failures);
  const std::vector<ClickPoint> clicks = ParseClicks(o.clicks);
  // The engine model carries out the engine controls' key events, as in a
  // run; files a gauge writes (the recorder's log) go to a temporary folder
  // that is removed afterwards, never the current one.
  panelhost::EngineModel engine(host);
  engine.Install();
  const std::string target = std::filesystem::absolute(o.out).string();
  const panelhost::TemporaryFolder scratch("render");
  CopySoundFolder(o.module, scratch.path());
  const panelhost::WorkingFolder working(scratch.path());
  panelhost::Gauge g(host, *module, header);
  g.Start(0);
  PrintSounds(host, o.sounds, "install");
  auto frame = [&] {
    g.Frame();
    engine.Step(1.0 / panelhost::kTicksPerSecond);
  };
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    frame();
    if (!g.Click(clicks[i].x, clicks[i].y)) {
      std::fprintf(stderr, "panelhost: warning: --click %s hit no click area of \"%s\"\n",
                   o.clicks[i].c_str(), o.gauge.c_str());
    }
    PrintSounds(host, o.sounds, "click " + o.clicks[i]);
  }
  for (int i = 0; i < o.updates; ++i) frame();
  const panelhost::Image image = panelhost::RenderGauge(g);
  panelhost::WritePng(image, target);
  std::printf("wrote %s (%d x %d pixels)\n", o.out.c_str(), image.width, image.height);
  for (const auto& p : host.problems()) std::fprintf(stderr, "panelhost: %s\n", p.c_str());
  g.Kill();
  PrintSounds(host, o.sounds, "kill");
  return 0;
}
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
  return [cmd, o] { return *cmd ? Render(*o) : -1; };
});

}  // namespace

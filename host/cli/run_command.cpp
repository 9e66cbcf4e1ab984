// panelhost run: plays a scenario and leaves its results in a folder of its
// own.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "host/cli/command.h"
#include "host/core/files.h"
#include "host/formats/flight_log.h"
#include "host/formats/scenario.h"
#include "host/play/panel.h"
#include "host/report/log_plot.h"
#include "host/report/report.h"

namespace {

namespace fs = std::filesystem;
using panelhost::Error;

struct RunCommandOptions {
  std::string scenario;
  std::string out;
  std::string modules;
  bool headless = false;
  bool quiet = false;
  bool force = false;
};

// A one-line progress bar on a terminal; nothing when stderr is not one.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled && isatty(fileno(stderr)) != 0) {}
  void operator()(double done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(done * 100);
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kWidth - filled, "", percent);
    if (percent == 100) std::fprintf(stderr, "\n");
  }

 private:
  bool enabled_;
  int last_ = -1;
};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnSignal(int) { interrupted = 1; }

// The list of what a run wrote, kept in its folder so that a later
// `run --force` removes exactly that.
constexpr const char* kManifest = ".panelhost-run";
// What panelhost run writes whatever the scenario (captures are named by it).
const std::set<std::string> kRunFiles = {kManifest,          "index.html",       "data_log.txt",
                                         "data_log.csv",     "log_altitude.png", "log_speeds.png",
                                         "log_attitude.png", "log_engine.png",   "panel.webp",
                                         "panel.webp.tmp",   "animation",        "SOUND"};

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Makes `out` an empty folder for this run (see --force) and checks that the
// run can write there; returns what was left in it.
std::set<std::string> PrepareOutput(const fs::path& out, bool force) {
  std::error_code ec;
  if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
    throw Error(out.string() + ": exists and is not a folder");
  }
  fs::create_directories(out, ec);
  if (ec) throw Error(out.string() + ": cannot create the output folder: " + ec.message());
  std::set<std::string> left = Entries(out);
  if (!left.empty() && !force) {
    throw Error(out.string() +
                ": the output folder is not empty; a run writes into a folder of its own "
                "(give an empty or new folder, or --force to replace an earlier run's results)");
  }
  std::set<std::string> remove(kRunFiles);
  std::ifstream manifest(out / kManifest);
  for (std::string line; std::getline(manifest, line);) {
    if (!line.empty() && line.find_first_of("/\\") == std::string::npos && line != "." &&
        line != "..") {
      remove.insert(line);
    }
  }
  manifest.close();
  for (const std::string& name : remove) {
    if (left.count(name) == 0) continue;
    fs::remove_all(out / name, ec);
    if (ec) throw Error((out / name).string() + ": cannot remove: " + ec.message());
    left.erase(name);
  }
  // The manifest is the first file written: a folder the run cannot write
  // in fails here, before the flight.
  std::ofstream probe(out / kManifest, std::ios::binary | std::ios::trunc);
  probe << "";
  probe.close();
  if (!probe) {
    throw Error((out / kManifest).string() + ": cannot write in the output folder" +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
  }
  return left;
}

void WriteManifest(const fs::path& out, const std::set<std::string>& before) {
  std::string text;
  for (const std::string& name : Entries(out)) {
    if (before.count(name) == 0 && name != kManifest) text += name + "\n";
  }
  panelhost::WriteFileReplacing((out / kManifest).string(), text);
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// The engine's part of the summary: when it first ran and whether it still runs.
std::string EngineState(const panelhost::RunSummary& summary) {
  if (summary.engineStartedAt < 0) return "never started";
  char text[64];
  std::snprintf(text, sizeof text, "started at %.2f s, %s at the end", summary.engineStartedAt,
                summary.engineRunningAtEnd ? "running" : "stopped");
  return text;
}

void WarnAboutLeftFiles(const std::string& out, const std::set<std::string>& left) {
  if (left.empty()) return;
  std::string names;
  for (const std::string& n : left) names += (names.empty() ? "" : ", ") + n;
  std::fprintf(stderr, "panelhost: warning: %s: left alone, not written by panelhost: %s\n",
               out.c_str(), names.c_str());
}

// Plays the scenario with a progress bar, Ctrl-C stopping it.
panelhost::RunSummary Play(const panelhost::Scenario& scenario, const RunCommandOptions& o,
                           const std::set<std::string>& left) {
  panelhost::RunOptions options;
  options.outDir = o.out;
  options.moduleDir = o.modules.empty() ? panelhost::ExecutableDir() : o.modules;
  options.headless = o.headless;
  options.interrupted = &interrupted;
  ProgressBar bar(!o.quiet);
  options.progress = [&bar](double done) { bar(done); };
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  panelhost::RunSummary summary;
  try {
    summary = panelhost::RunScenario(scenario, options);
  } catch (const Error&) {
    // What was written before the stop is this run's too: a later --force
    // removes it.
    WriteManifest(o.out, left);
    throw;
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return summary;
}

// The recorder's log, when this run's recorder wrote one: as CSV beside it
// and, unless headless, as plots on the report page. Returns its row count.
std::size_t ReadRunLog(const RunCommandOptions& o, panelhost::ReportContent& report,
                       std::vector<std::string>& warnings) {
  const fs::path logPath = fs::path(o.out) / "data_log.txt";
  if (!fs::exists(logPath)) return 0;
  const panelhost::FlightLog log = panelhost::ReadFlightLog(logPath.string());
  panelhost::WriteFileReplacing((fs::path(o.out) / "data_log.csv").string(),
                                panelhost::FlightLogCsv(log));
  report.logFile = "data_log.txt";
  report.csvFile = "data_log.csv";
  report.log = log;
  report.hasLog = true;
  for (const std::string& w : log.warnings) warnings.push_back(w);
  if (!o.headless) {
    try {
      report.plots = panelhost::WriteLogPlots(log, o.out);
    } catch (const Error& e) {
      // The plots are an extra: the page says why they are missing.
      report.plotsMissing = e.what();
      warnings.push_back(std::string("no plots: ") + e.what());
    }
  }
  return log.rows.size();
}

// "11", or "11 (4 plays failed: no sound output device here)".
std::string SoundCalls(const panelhost::RunSummary& summary) {
  std::string text = std::to_string(summary.sounds);
  if (summary.playsWithoutDevice > 0)
    text += " (" + std::to_string(summary.playsWithoutDevice) +
            " plays failed: no sound output device here)";
  return text;
}

// The report page's content beyond the log: the summary, snapshots,
// animation, gauges, clicks, problems and warnings.
void FillReport(panelhost::ReportContent& report, const RunCommandOptions& o,
                const panelhost::Scenario& scenario, const panelhost::RunSummary& summary,
                std::size_t logRows, const std::vector<std::string>& warnings) {
  report.title = fs::path(o.scenario).stem().string();
  report.subtitle = "panelhost run " + o.scenario;
  report.summary = {{"frames", std::to_string(summary.frames)},
                    {"simulated time", Seconds(summary.seconds)},
                    {"gauges", std::to_string(scenario.gauges.size())},
                    {"key events", std::to_string(summary.keyEvents)},
                    {"sound calls", SoundCalls(summary)},
                    {"engine", EngineState(summary)},
                    {"log rows", std::to_string(logRows)}};
  for (std::size_t i = 0; i < summary.captures.size(); ++i) {
    const std::string& c = summary.captures[i];
    report.snapshots.push_back(
        {c, fs::path(c).stem().string() + " at " + Seconds(summary.captureTimes[i])});
  }
  if (!summary.animation.empty()) {
    report.animation = {summary.animation, "the panel over the whole run"};
  }
  report.animationMissing = summary.animationMissing;
  for (std::size_t i = 0; i < scenario.gauges.size(); ++i) {
    const panelhost::ScenarioGauge& g = scenario.gauges[i];
    report.gauges.push_back({g.id, g.module, g.gauge, g.x, g.y, g.scale, summary.gaugeSizes[i]});
  }
  for (std::size_t i = 0; i < scenario.clicks.size(); ++i) {
    const panelhost::ScenarioClick& c = scenario.clicks[i];
    report.clicks.push_back({c.time, scenario.gauges[c.gauge].id, c.x, c.y, c.held,
                             i < summary.clickHits.size() && summary.clickHits[i]});
  }
  report.problems = summary.problems;
  report.notes = warnings;
}

// Each module the scenario names is checked before anything is written: one
// that breaks a record rule would crash panelhost as the panel is built.
void CheckModules(const panelhost::Scenario& scenario, const RunCommandOptions& o) {
  const std::string moduleDir = o.modules.empty() ? panelhost::ExecutableDir() : o.modules;
  std::set<std::string> checked;
  for (const panelhost::ScenarioGauge& g : scenario.gauges) {
    const std::string file = panelhost::ModuleFile(moduleDir, g.module);
    // A missing module is the panel's to report, naming the scenario line.
    if (!checked.insert(file).second || !fs::exists(file)) continue;
    panelhost::cli::RequireSoundRecords(file);
  }
}

int Run(const RunCommandOptions& o) {
  const panelhost::Scenario scenario = panelhost::LoadScenario(o.scenario);
  CheckModules(scenario, o);
  const fs::path out = o.out;
  const std::set<std::string> left = PrepareOutput(out, o.force);
  WarnAboutLeftFiles(o.out, left);
  const panelhost::RunSummary summary = Play(scenario, o, left);

  std::vector<std::string> warnings = summary.warnings;
  panelhost::ReportContent report;
  const std::size_t logRows = ReadRunLog(o, report, warnings);
  if (!summary.animationMissing.empty()) {
    warnings.push_back("no animation: " + summary.animationMissing);
  }
  std::printf("%s: %d frames (%.1f s simulated), %zu key events, %zu sound calls, %zu log rows\n",
              o.scenario.c_str(), summary.frames, summary.seconds, summary.keyEvents,
              summary.sounds, logRows);
  std::printf("  engine %s\n", EngineState(summary).c_str());
  if (summary.playsWithoutDevice > 0)
    std::printf("  sound: %s (%zu plays failed)\n", panelhost::kNoSoundDeviceNote,
                summary.playsWithoutDevice);
  if (!o.headless) {
    FillReport(report, o, scenario, summary, logRows, warnings);
    std::printf("  report %s\n", panelhost::WriteReport(o.out, report).c_str());
  }
  for (const auto& c : summary.captures) std::printf("  snapshot %s\n", (out / c).string().c_str());
  if (!summary.animation.empty()) {
    std::printf("  animation %s\n", (out / summary.animation).string().c_str());
  }
  WriteManifest(out, left);
  for (const auto& w : warnings) std::fprintf(stderr, "panelhost: warning: %s\n", w.c_str());
  for (const auto& p : summary.problems) std::fprintf(stderr, "panelhost: %s\n", p.c_str());
  return summary.problems.empty() ? 0 : 1;
}

// The first sentence of the help's footer names every scenario statement,
// in the format's own order, wrapped to the width of the lines after it.
std::string StatementsSentence() {
  constexpr std::size_t kWidth = 90;
  std::string text = "The scenario format (";
  std::size_t lineStart = 0;
  const auto statements = panelhost::ScenarioStatements();
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const std::string word =
        std::string(statements[i].verb) + (i + 1 < statements.size() ? "," : ")");
    if (i > 0) {
      if (text.size() - lineStart + 1 + word.size() > kWidth) {
        text += "\n";
        lineStart = text.size();
      } else {
        text += " ";
      }
    }
    text += word;
  }
  return text;
}

PANELHOST_COMMAND(40, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<RunCommandOptions>();
  auto* cmd = app.add_subcommand("run", "Play a scenario: a panel of gauges over time");
  cmd->add_option("SCENARIO", o->scenario, "scenario file (format: docs/scenario.md)")->required();
  cmd->add_option("-o,--output", o->out,
                  "folder for the log, snapshots, animation and report; it must be empty or new")
      ->required();
  cmd->add_flag("--force", o->force,
                "use a non-empty output folder: first remove what an earlier run wrote there");
  cmd->add_option("--modules", o->modules,
                  "folder of the module binaries (default: panelhost's own folder)");
  cmd->add_flag("--headless", o->headless, "draw nothing: only run the gauges (fast)");
  cmd->add_flag("-q,--quiet", o->quiet, "no progress bar");
  cmd->footer(StatementsSentence() +
              " is described in docs/scenario.md; `panelhost describe MODULE GAUGE`\n"
              "lists what a gauge reads, where its click areas are and its failure keys.\n"
              "Warnings (a click that hits no area, a gauge off the panel, a failure key no gauge\n"
              "uses, a missing gnuplot or img2webp) name FILE:LINE and leave the exit status 0;\n"
              "host problems exit 1. Ctrl-C stops the run and removes its temporary frames.");
  return [cmd, o] {
    if (!*cmd) return -1;
    try {
      return Run(*o);
    } catch (const Error& e) {
      if (interrupted != 0) {
        std::fprintf(stderr, "panelhost: run interrupted; %s holds what was written so far\n",
                     o->out.c_str());
        return 130;
      }
      throw;
    }
  };
});

}  // namespace

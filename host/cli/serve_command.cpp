// panelhost serve: the live panel in a browser (Linux only).
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/command.h"
#include "host/core/files.h"
#if defined(PANEL_SERVE)
#include "host/serve/gauge_process.h"
#include "host/serve/serve.h"
#endif

namespace {

volatile std::sig_atomic_t stopServing = 0;
extern "C" void OnStopSignal(int) { stopServing = 1; }

struct ServeCommandOptions {
  std::string scenario;
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string out;
  std::string modules;
  bool force = false;
  bool paused = false;
  double timeout = 2.0;
  // The hidden options: the live server starts panelhost again with these
  // to run its gauge process, or to describe one gauge apart.
  bool gaugeProcess = false;
  int startTick = 0;
  int speed = 1;
  std::vector<std::string> commands;
  int describeGauge = -1;
};

#if defined(PANEL_SERVE)
int RunGaugeProcess(const ServeCommandOptions& o, const std::string& moduleDir) {
  panelhost::serve::GaugeProcessSetup setup;
  setup.scenario = o.scenario;
  setup.moduleDir = moduleDir;
  setup.folder = o.out;
  setup.startTick = o.startTick;
  setup.playing = !o.paused;
  setup.speed = o.speed;
  for (const std::string& line : o.commands) setup.Take(line);
  return panelhost::serve::RunGaugeProcess(setup);
}
#endif

int RunServe(const ServeCommandOptions& o) {
#if !defined(PANEL_SERVE)
  (void)o;
#if defined(_WIN32)
  std::fprintf(stderr, "panelhost serve: the live panel runs on Linux only in this release\n");
#else
  std::fprintf(stderr,
               "panelhost serve: this panelhost is a release build, which leaves the live panel "
               "out; use the one `make linux` builds (dist/linux/panelhost)\n");
#endif
  return 1;
#else
  panelhost::serve::ServeOptions options;
  options.scenario = o.scenario;
  options.moduleDir = o.modules.empty() ? panelhost::ExecutableDir() : o.modules;
  if (options.scenario.empty()) {
    // The default flight: beside panelhost, or in the source tree it was
    // built in (dist/linux/panelhost).
    namespace fs = std::filesystem;
    const fs::path dir = panelhost::ExecutableDir();
    for (const fs::path& candidate :
         {dir / "default_flight.scn", dir / ".." / ".." / "scenarios" / "default_flight.scn"}) {
      if (fs::exists(candidate)) {
        options.scenario = candidate.lexically_normal().string();
        break;
      }
    }
    if (options.scenario.empty()) {
      std::fprintf(stderr,
                   "panelhost serve: no scenario given, and the default flight is neither "
                   "beside panelhost nor in scenarios/ of its source tree; give one\n");
      return 1;
    }
  }
  if (o.describeGauge >= 0) {
    const panelhost::Scenario scenario = panelhost::LoadScenario(options.scenario);
    return panelhost::serve::RunGaugeDescriber(scenario, options.moduleDir,
                                               static_cast<std::size_t>(o.describeGauge));
  }
  if (o.gaugeProcess) return RunGaugeProcess(o, options.moduleDir);
  options.host = o.host;
  options.port = o.port;
  options.outDir = o.out;
  options.force = o.force;
  options.timeout = o.timeout;
  options.startPaused = o.paused;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  const int status = panelhost::serve::Serve(options, &stopServing);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return status;
#endif
}

PANELHOST_COMMAND(55, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<ServeCommandOptions>();
  CLI::App* cmd = app.add_subcommand(
      "serve",
      "The live panel in a browser: plays SCENARIO (default: the default flight) and serves it "
      "at http://HOST:PORT/, where the gauges can be clicked, variables held and the recorder's "
      "log followed. Linux only: on Windows it exits 1 saying so.");
  cmd->add_option("scenario", o->scenario,
                  "the scenario (default: the default flight, default_flight.scn beside "
                  "panelhost or scenarios/default_flight.scn of the tree it was built in)");
  cmd->add_option("--port", o->port, "the TCP port (default 8080)")->check(CLI::Range(1, 65535));
  cmd->add_option("--host", o->host,
                  "the address to listen on (default 127.0.0.1, this machine only; any other "
                  "prints a warning)");
  cmd->add_option("-o,--out", o->out,
                  "the run's folder, where the recorder's data_log.txt lands (default: a "
                  "temporary folder removed at the end); the same rules as run -o");
  cmd->add_flag("--force", o->force, "reuse an output folder that is not empty");
  cmd->add_option("--modules", o->modules, "where the modules are (default: beside panelhost)");
  cmd->add_option("--timeout", o->timeout,
                  "seconds one module call may take before the gauges count as hung and are "
                  "stopped (default 2)")
      ->check(CLI::Range(0.1, 600.0));
  cmd->add_flag("--paused", o->paused, "start paused at 0 s instead of playing");
  // Hidden (an option group of no name): how the server starts its gauge
  // process and its describing processes; not for people.
  CLI::Option_group* hidden = cmd->add_option_group("");
  hidden->add_flag("--gauge-process", o->gaugeProcess);
  hidden->add_option("--start-tick", o->startTick)->check(CLI::NonNegativeNumber);
  hidden->add_option("--speed", o->speed)->check(CLI::Range(1, 64));
  hidden->add_option("--command", o->commands)->expected(1);
  hidden->add_option("--describe-gauge", o->describeGauge)->check(CLI::NonNegativeNumber);
  cmd->footer(
      "The gauges run in a child process: when a module crashes or hangs the page names the "
      "gauge, the call and the signal and offers a restart; the server keeps running. Ctrl-C "
      "(or SIGTERM) stops it: the gauges are killed (the recorder closes its log) and a "
      "summary is printed.");
  return [o]() -> int { return RunServe(*o); };
});

}  // namespace

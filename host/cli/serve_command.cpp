// panelhost serve: the live panel in a browser.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/command.h"
#include "host/core/files.h"
#include "host/flightgear/mapping.h"
#include "host/serve/gauge_process.h"
#include "host/serve/serve.h"

namespace {

// Set only by OnStopSignal. Serve receives its address and polls it, so SIGINT or SIGTERM ends
// serving instead of killing panelhost. It is volatile sig_atomic_t so the handler's write is seen
// by that loop.
volatile std::sig_atomic_t stopServing = 0;
extern "C" void OnStopSignal(int) { stopServing = 1; }

// One struct is filled by the CLI11 bindings below for every use of this subcommand. RunServe
// decides from the fields which use it is: writing the protocol file, describing a gauge, being
// the gauge process, or running the live server.
struct ServeCommandOptions {
  std::string scenario;
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string out;
  std::string modules;
  bool force = false;
  bool paused = false;
  bool watch = false;
  std::string redraw = "changed";
  // Seconds one module call may take, limited by the option's check to 0.1 through 600.
  double timeout = 2.0;
  // The hidden options: the live server starts panelhost again with these
  // to run its gauge process, or to describe one gauge apart.
  bool gaugeProcess = false;
  // The tick the gauge process starts at. Read only by RunGaugeProcess, as are speed and commands.
  int startTick = 0;
  // Limited by the option's check to 1 through 64.
  int speed = 1;
  // Each --command gives one line. RunGaugeProcess hands them to setup.Take in the order they were
  // given.
  std::vector<std::string> commands;
  // -1 means no gauge is described. Any value the option accepts is at least 0 and is used as an
  // index into the scenario's gauges.
  int describeGauge = -1;
  // A live FlightGear as the source.
  bool flightgear = false;
  std::string fgMap;
  std::string fgHost = "127.0.0.1";
  // These two port defaults are the same numbers as the --generic socket lines printed in the
  // footer, so changing one means changing the footer too.
  int fgFeedPort = 5501;
  int fgControlPort = 5502;
  double fgWait = 30;
  // Holds the FG_ROOT folder. When it is not empty, RunServe writes the protocol file and returns
  // without serving.
  std::string fgProtocol;
};

// A file shipped beside panelhost, or found in the source tree it was built
// in (dist/linux/panelhost); "" when in neither.
std::string Shipped(const std::string& name, const std::string& treeFolder) {
  namespace fs = std::filesystem;
  // Candidates are tried in order: first beside the executable, then two folders up under
  // treeFolder. For example, with panelhost in T/dist/linux, the scenario is looked for at
  // T/dist/linux/default_flight.scn and then at T/scenarios/default_flight.scn.
  const fs::path dir = panelhost::ExecutableDir();
  for (const fs::path& candidate : {dir / name, dir / ".." / ".." / treeFolder / name}) {
    if (fs::exists(candidate)) return candidate.lexically_normal().string();
  }
  // Neither candidate exists, so callers see "" and print their own message.
  return "";
}

// The scenario, module folder, mapping and link are taken from the already resolved options, not
// from o, so the defaults RunServe applied also reach the gauge process. The values that belong to
// this process come from o.
int RunGaugeProcess(const ServeCommandOptions& o, const panelhost::serve::ServeOptions& options) {
  panelhost::serve::GaugeProcessSetup setup;
  setup.scenario = options.scenario;
  setup.moduleDir = options.moduleDir;
  setup.flightgearMap = options.flightgearMap;
  setup.link = options.link;
  setup.folder = o.out;
  setup.startTick = o.startTick;
  setup.playing = !o.paused;
  setup.speed = o.speed;
  // True only for "whole". The option's IsMember check keeps redraw to "changed" or "whole".
  setup.wholeRedraw = o.redraw == "whole";
  // Taken last, after every other field of setup is set.
  for (const std::string& line : o.commands) setup.Take(line);
  return panelhost::serve::RunGaugeProcess(setup);
}

// Writes FlightGear's protocol file for the mapping into FG_ROOT/Protocol.
int WriteProtocol(const std::string& mapping, const std::string& fgRoot) {
  namespace fs = std::filesystem;
  // The Protocol folder is only checked, never created. A wrong FG_ROOT fails here with exit
  // status 1 and nothing written.
  const fs::path folder = fs::path(fgRoot) / "Protocol";
  if (!fs::is_directory(folder)) {
    std::fprintf(stderr,
                 "panelhost serve: --fg-protocol %s: no Protocol folder there; give FlightGear's "
                 "data folder (FG_ROOT, /usr/share/games/flightgear from Debian's package)\n",
                 fgRoot.c_str());
    return 1;
  }
  // The file is named kProtocolName with ".xml" added, inside FG_ROOT/Protocol.
  const std::string file =
      (folder / (std::string(panelhost::flightgear::kProtocolName) + ".xml")).string();
  // The mapping file is parsed, turned into the protocol text, and written over any earlier file
  // of that name.
  panelhost::WriteFileReplacing(
      file, panelhost::flightgear::ProtocolFile(panelhost::flightgear::LoadMapping(mapping)));
  std::printf("panelhost serve: wrote %s from %s\n", file.c_str(), mapping.c_str());
  return 0;
}

// The order of the steps matters. The scenario default and the FlightGear mapping are resolved
// first, and --fg-protocol, --describe-gauge and --gauge-process each return before any server
// setting is read. If several are given, the protocol write wins.
int RunServe(const ServeCommandOptions& o) {
  panelhost::serve::ServeOptions options;
  options.scenario = o.scenario;
  options.moduleDir = o.modules.empty() ? panelhost::ExecutableDir() : o.modules;
  // The default is used only when no scenario was given, which also covers the gauge process and
  // describer runs.
  if (options.scenario.empty()) options.scenario = Shipped("default_flight.scn", "scenarios");
  if (options.scenario.empty()) {
    std::fprintf(stderr,
                 "panelhost serve: no scenario given, and the default flight is neither "
                 "beside panelhost nor in scenarios/ of its source tree; give one\n");
    return 1;
  }
  // The mapping is resolved for --fg-protocol alone too, because the protocol file is built from
  // it.
  if (o.flightgear || !o.fgProtocol.empty()) {
    options.flightgearMap = o.fgMap.empty() ? Shipped("c172p.map", "flightgear") : o.fgMap;
    if (options.flightgearMap.empty()) {
      std::fprintf(stderr,
                   "panelhost serve: --flightgear: no mapping given, and c172p.map is neither "
                   "beside panelhost nor in flightgear/ of its source tree; give --fg-map FILE\n");
      return 1;
    }
    // The link and feed wait are set only in this branch; without FlightGear they keep
    // ServeOptions' own values.
    options.link = {o.fgHost, o.fgFeedPort, o.fgControlPort};
    options.feedWait = o.fgWait;
  }
  if (!o.fgProtocol.empty()) return WriteProtocol(options.flightgearMap, o.fgProtocol);
  // The gauge index is checked against nothing here. The cast is safe from negatives only because
  // the option's NonNegativeNumber check and the -1 default rule them out.
  if (o.describeGauge >= 0) {
    const panelhost::Scenario scenario = panelhost::LoadScenario(options.scenario);
    return panelhost::serve::RunGaugeDescriber(scenario, options.moduleDir,
                                               static_cast<std::size_t>(o.describeGauge));
  }
  // Returns before the signal handlers below are installed, so this process keeps the default
  // SIGINT and SIGTERM actions.
  if (o.gaugeProcess) return RunGaugeProcess(o, options);
  options.host = o.host;
  options.port = o.port;
  options.outDir = o.out;
  options.force = o.force;
  options.timeout = o.timeout;
  options.startPaused = o.paused;
  options.watch = o.watch;
  options.wholeRedraw = o.redraw == "whole";
  // The handlers are installed just around Serve. WriteLogFiles runs while they are still in
  // place, so a second Ctrl-C then only sets the flag again instead of ending the process.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  const int status = panelhost::serve::Serve(options, &stopServing);
  // The log files are written only when -o gave a folder.
  if (!options.outDir.empty()) panelhost::serve::WriteLogFiles(options.outDir);
  // The default actions are restored only on a normal return from Serve. If it throws, the
  // handlers stay installed.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return status;
}

// o is shared by the option bindings and the returned closure, so the values CLI11 parses outlive
// this registering function.
PANELHOST_COMMAND(55, [](CLI::App& app) -> std::function<int()> {
  auto o = std::make_shared<ServeCommandOptions>();
  CLI::App* cmd = app.add_subcommand(
      "serve",
      "The live panel in a browser: plays SCENARIO (default: the default flight) and serves it "
      "at http://HOST:PORT/, where the gauges can be clicked, variables held and the recorder's "
      "log followed.");
  cmd->add_option("scenario", o->scenario,
                  "the scenario (default: the default flight, default_flight.scn beside "
                  "panelhost or scenarios/default_flight.scn of the tree it was built in)");
  // CLI11 rejects ports outside 1 through 65535 before RunServe runs.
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
  cmd->add_flag("--watch", o->watch,
                "follow the panel's module files: a module rebuilt is checked (validate) and "
                "swapped in at the current moment, the values held by hand kept; one that "
                "fails the check leaves the old one running, and the page shows the finding");
  // Only the exact words "changed" and "whole" pass; anything else is a parse error.
  cmd->add_option("--redraw", o->redraw,
                  "how each frame is drawn: \"changed\" (the default) draws and sends only the "
                  "rectangles where gauges changed; \"whole\" draws the whole panel every frame "
                  "and compares it with the last to find them: the same pixels for several "
                  "times the work, a yardstick for measuring")
      ->check(CLI::IsMember({"changed", "whole"}));
  cmd->add_flag("--flightgear", o->flightgear,
                "the variables come from a running FlightGear instead of the scenario's tables "
                "(the scenario gives the panel and its set lines), and the gauges' key events go "
                "to FlightGear's controls; see --fg-map");
  cmd->add_option("--fg-map", o->fgMap,
                  "the mapping from FlightGear's properties to the variables and from key events "
                  "to controls (default: c172p.map beside panelhost or flightgear/ of its tree)");
  cmd->add_option("--fg-host", o->fgHost,
                  "FlightGear's address: its feed is taken from there only, the controls go "
                  "there (default 127.0.0.1)");
  cmd->add_option("--fg-feed-port", o->fgFeedPort,
                  "the UDP port FlightGear's feed comes to (default 5501)")
      ->check(CLI::Range(1, 65535));
  cmd->add_option("--fg-control-port", o->fgControlPort,
                  "the UDP port FlightGear takes the controls on (default 5502)")
      ->check(CLI::Range(1, 65535));
  cmd->add_option("--fg-wait", o->fgWait,
                  "seconds to wait for FlightGear's first line at the start (default 30)")
      ->check(CLI::Range(0.1, 3600.0));
  cmd->add_option("--fg-protocol", o->fgProtocol,
                  "write FlightGear's protocol file for the mapping into FG_ROOT/Protocol "
                  "(panelhost.xml) and exit; FlightGear reads protocol files only there")
      ->type_name("FG_ROOT");
  // Hidden (an option group of no name): how the server starts its gauge
  // process and its describing processes; not for people.
  CLI::Option_group* hidden = cmd->add_option_group("");
  hidden->add_flag("--gauge-process", o->gaugeProcess);
  hidden->add_option("--start-tick", o->startTick)->check(CLI::NonNegativeNumber);
  hidden->add_option("--speed", o->speed)->check(CLI::Range(1, 64));
  // expected(1) makes each --command take one value; it is repeated to add more lines.
  hidden->add_option("--command", o->commands)->expected(1);
  hidden->add_option("--describe-gauge", o->describeGauge)->check(CLI::NonNegativeNumber);
  cmd->footer(
      "With --flightgear, FlightGear runs with the protocol file --fg-protocol writes and is "
      "started with --generic=socket,out,20,127.0.0.1,5501,udp,panelhost "
      "--generic=socket,in,20,127.0.0.1,5502,udp,panelhost (make fly does both). "
      "The gauges run in a child process: when a module crashes or hangs the page names the "
      "gauge, the call and the signal and offers a restart; the server keeps running. Ctrl-C "
      "(or SIGTERM) stops it: the gauges are killed (the recorder closes its log) and a "
      "summary is printed.");
  // Runs RunServe only when the serve subcommand was the one parsed; otherwise it returns -1.
  return [cmd, o]() -> int { return *cmd ? RunServe(*o) : -1; };
});

}  // namespace

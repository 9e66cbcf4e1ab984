// The live server's life: the output folder, listening, the main thread's
// loop (the watchdog, the recorder's log followed) and the clean stop with
// its summary.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "host/core/child_process.h"
#include "host/core/files.h"
#include "host/formats/flight_log.h"
#include "host/formats/log_follower.h"
#include "host/play/panel.h"
#include "host/report/log_plot.h"
#include "host/serve/answers.h"
#include "host/serve/board.h"
#include "host/serve/http.h"
#include "host/serve/module_watch.h"
#include "host/serve/routes.h"
#include "host/serve/serve.h"
#include "host/serve/supervisor.h"

namespace panelhost::serve {

namespace fs = std::filesystem;

namespace {

// What serve writes in its folder; --force removes these first.
const char* const kServeFiles[] = {"data_log.txt",   "data_log.csv",     "log_altitude.png",
                                   "log_speeds.png", "log_attitude.png", "log_engine.png",
                                   "SOUND",          "modules"};

fs::path PrepareFolder(const ServeOptions& o) {
  // Returns the absolute path. A file already at that name is an error. A folder that is not empty
  // is refused unless force is set.
  fs::path out = fs::absolute(o.outDir);
  std::error_code ec;
  if (fs::exists(out, ec) && !fs::is_directory(out, ec))
    throw Error(o.outDir + ": exists and is not a folder");
  fs::create_directories(out, ec);
  if (ec) throw Error(o.outDir + ": cannot create the output folder: " + ec.message());
  if (!fs::is_empty(out, ec)) {
    if (!o.force)
      throw Error(o.outDir +
                  ": the output folder is not empty; serve writes into a folder of its "
                  "own (give an empty or new folder, or --force to replace an earlier "
                  "run's log)");
    // Only the names serve writes are removed; any other file in the folder stays.
    for (const char* name : kServeFiles) fs::remove_all(out / name, ec);
  }
  // Tried by writing, as the gauges will (a permission bit says too little
  // on Windows).
  const fs::path probe = out / ".panelhost-write-test";
  // Opening a file for writing, then removing it, tests write access directly. The message quotes
  // errno as the failed open left it.
  if (!std::ofstream(probe).good())
    throw Error(o.outDir + ": cannot write in the output folder: " + std::strerror(errno));
  fs::remove(probe, ec);
  return out;
}

std::string Summary(const Board& board) {
  const Board::Counts counts = board.counts();
  const int tick = board.tick();
  // CPU time of the server itself and of its gauge processes (those ended so
  // far: every one, once the last is stopped).
  char text[320];
  std::snprintf(text, sizeof text,
                "panelhost serve: stopped at %.1f s (tick %d); %zu key events, %zu sound calls, "
                "%zu log rows, %d fault(s); CPU %.1f s in the server, %.1f s in the gauges",
                static_cast<double>(tick) / kTicksPerSecond, tick, counts.keyEvents,
                counts.soundCalls, counts.logRows, counts.faults, OwnCpuSeconds(),
                ChildrenCpuSeconds());
  std::string summary = text;
  // This note is added only when some plays failed for lack of a sound device.
  if (counts.playsWithoutDevice > 0) {
    summary += "\npanelhost serve: ";
    summary += kNoSoundDeviceNote;
    summary += " (" + std::to_string(counts.playsWithoutDevice) + " plays failed)";
  }
  // The feed counts are added only when the state says FlightGear fed the engine.
  if (const std::optional<State> state = board.state(); state && state->fed) {
    std::snprintf(text, sizeof text,
                  "\npanelhost serve: the engine's state came from FlightGear, not the engine "
                  "model; %u feed lines taken, %u malformed datagrams, %u from other addresses",
                  state->feed.lines, state->feed.malformed, state->feed.foreign);
    summary += text;
  }
  return summary;
}

// serve --watch: each module file that changed and settled is checked, then
// swapped in where the gauges are, or left out with the finding on the page.
void Reload(const std::vector<std::string>& changed, Supervisor& supervisor, Board& board,
            ReloadStatus& status, std::optional<ModuleCopies>& copies) {
  // Each changed file is handled in turn: an empty finding means it is sound and gets swapped in.
  // status is reused across calls, so reloads counts up over the whole run while the other fields
  // describe the last file.
  for (const std::string& path : changed) {
    const std::time_t now = std::time(nullptr);
    char clock[16];
    // HH:MM:SS takes 8 characters plus the terminator, which fits in 16.
    std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
    status.module = fs::path(path).filename().string();
    status.time = clock;
    status.finding = CheckModule(SelfCommand(), path);
    status.reloaded = status.finding.empty();
    status.tick = board.tick();
    if (status.reloaded) {
      try {
        // With copies, Next copies the modules into a new generation folder and the supervisor is
        // given that folder. An Error from Next or Reload becomes the finding and the reload does
        // not count.
        status.tick = supervisor.Reload(copies ? copies->Next() : std::string());
        ++status.reloads;
      } catch (const Error& e) {
        status.reloaded = false;
        status.finding = e.what();
      }
    }
    std::printf("panelhost serve: %s %s at %s (%.1f s)%s%s\n", status.module.c_str(),
                status.reloaded ? "reloaded" : "changed but not reloaded", clock,
                static_cast<double>(status.tick) / kTicksPerSecond, status.reloaded ? "" : ": ",
                status.finding.c_str());
    std::fflush(stdout);
    // Posted whether or not the module was reloaded, so the page shows the finding as well.
    board.PostReload(status);
  }
}

// [main thread] Until stopped: the watchdog every 50 ms, the module files of
// serve --watch as often, and the recorder's log every 250 ms.
void Tend(const volatile std::sig_atomic_t* stop, Supervisor& supervisor, Board& board,
          LogFollower& log, std::optional<ModuleWatch>& modules,
          std::optional<ModuleCopies>& copies) {
  std::uint32_t lastLog = 0;
  ReloadStatus reload;
  while (*stop == 0) {
    // Each pass sleeps 50 ms and then runs the watchdog and the module poll. The log is polled
    // once at least 250 ms have passed since the last time. A rebuilt module is reported only once
    // it looks the same on two polls, which is at least one pass after its last write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    supervisor.Watch();
    if (modules) Reload(modules->Poll(), supervisor, board, reload, copies);
    if (NowMs() - lastLog >= 250) {
      if (log.Poll(NowMs())) board.PostLog(log.status());
      lastLog = NowMs();
    }
  }
}

}  // namespace

int Serve(const ServeOptions& options, const volatile std::sig_atomic_t* stop) {
  // The scenario, the mapping and the feed are checked before any folder is made or port bound, so
  // a throw here leaves nothing behind.
  const Scenario scenario = LoadScenario(options.scenario);
  std::string mapping;
  if (!options.flightgearMap.empty()) {
    mapping = fs::absolute(options.flightgearMap).string();
    const flightgear::Mapping m = flightgear::LoadMapping(mapping);
    std::printf("panelhost serve: waiting for FlightGear's feed on %s:%d (up to %g s)\n",
                options.link.host.c_str(), options.link.feedPort, options.feedWait);
    std::fflush(stdout);
    flightgear::AwaitFeed(m, options.link, options.feedWait);
  }
  std::optional<TemporaryFolder> temporary;
  fs::path out;
  // An empty outDir means a temporary folder, which the closing message reports as removed.
  if (options.outDir.empty()) {
    temporary.emplace("serve");
    out = temporary->path();
  } else {
    out = PrepareFolder(options);
  }
  const std::string moduleDir = fs::absolute(options.moduleDir).string();
  CopySoundFolder(moduleDir, out);
#if !defined(_WIN32)
  // With SIGPIPE ignored, writing to a browser that has gone fails as an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  // Every page's stream, and as many requests at once beside them.
  HttpServer http(Board::kMaxStreams * 2);
  if (!http.Bind(options.host, options.port))
    throw Error(options.host + ":" + std::to_string(options.port) +
                ": cannot listen there (in use, or not an address of this machine)");
  Board board;
  GaugeProcessSetup setup;
  setup.scenario = options.scenario;
  setup.moduleDir = moduleDir;
  setup.folder = out.string();
  setup.flightgearMap = mapping;
  setup.link = options.link;
  setup.wholeRedraw = options.wholeRedraw;
  std::optional<ModuleWatch> modules;
  std::optional<ModuleCopies> copies;
  if (options.watch) {
    std::vector<std::string> paths;
    for (const auto& g : scenario.gauges) paths.push_back(ModuleFile(moduleDir, g.module));
    if (kLoadModuleCopies) {
      // On Windows the gauges start from the first generation of copies, while ModuleWatch follows
      // the original paths. copies gets its own copy of paths before they are moved below.
      copies.emplace(out / "modules", paths);
      setup.moduleDir = copies->Next();
    }
    modules.emplace(std::move(paths));
  }
  // Routes are added and the supervisor started before the HTTP server starts, so the first
  // request finds every route in place.
  Supervisor supervisor(board, SelfCommand(), setup, options.timeout);
  Routes routes(board, supervisor, scenario, out);
  routes.Add(http);
  supervisor.Start(!options.startPaused);
  http.Start();
  if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1")
    std::fprintf(stderr,
                 "panelhost serve: warning: listening on %s: anyone who can reach this machine "
                 "can drive the gauges\n",
                 options.host.c_str());
  std::printf("panelhost serve: %s on http://%s:%d/ (the log goes to %s; Ctrl-C stops)\n",
              mapping.empty() ? options.scenario.c_str() : "FlightGear",
              options.host == "0.0.0.0" ? "127.0.0.1" : options.host.c_str(), options.port,
              out.string().c_str());
  std::fflush(stdout);
  LogFollower log(out / "data_log.txt");
  Tend(stop, supervisor, board, log, modules, copies);
  // The board stops first, then the HTTP server, then the supervisor. The log is polled once more
  // afterwards, so rows written at the very end are counted in the summary.
  board.Stop();
  http.Stop();
  supervisor.Stop();
  if (log.Poll(NowMs())) board.PostLog(log.status());
  std::printf("%s\n", Summary(board).c_str());
  if (temporary)
    std::printf("panelhost serve: %s removed (a temporary folder; -o DIR keeps the log)\n",
                out.string().c_str());
  std::fflush(stdout);
  return 0;
}

void WriteLogFiles(const std::string& folder) {
  const fs::path out = folder;
  const fs::path logPath = out / "data_log.txt";
  // With no log nothing is written. A log that cannot be read is reported on stderr and not
  // thrown.
  if (!fs::exists(logPath)) return;
  try {
    const FlightLog log = ReadFlightLog(logPath.string());
    WriteFileReplacing((out / "data_log.csv").string(), FlightLogCsv(log));
    const std::vector<Figure> plots = WriteLogPlots(log, out.string());
    std::printf("panelhost serve: the recorder's log: %zu rows, with data_log.csv and %zu plots\n",
                log.rows.size(), plots.size());
  } catch (const Error& e) {
    std::fprintf(stderr, "panelhost serve: the recorder's log: %s\n", e.what());
  }
}

}  // namespace panelhost::serve

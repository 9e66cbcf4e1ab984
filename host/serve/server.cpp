// The live server's routes and its life: listening, the main loop that
// watches the gauge process and the log, and the clean stop.
#include "host/serve/live_server.h"

namespace panelhost::serve {

void LiveServer::Routes(httplib::Server& http) {
  http.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(PageAsset("index.html")), "text/html; charset=utf-8");
  });
  http.Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(PageAsset("page.js")), "text/javascript; charset=utf-8");
  });
  http.Get("/page.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(PageAsset("page.css")), "text/css; charset=utf-8");
  });
  http.Get("/events", [this](const httplib::Request&, httplib::Response& res) { Stream(res); });
  http.Post("/api/play", [this](const httplib::Request& req, httplib::Response& res) {
    const auto on = Whole(req, res, "on", 0, 1);
    if (on && Send("play " + std::to_string(*on), res)) Ok(res);
  });
  http.Post("/api/speed", [this](const httplib::Request& req, httplib::Response& res) {
    const auto speed = Whole(req, res, "speed", 1, 16);
    if (!speed) return;
    if (*speed != 1 && *speed != 4 && *speed != 16) {
      Fail(res, 400, "speed: " + std::to_string(*speed) + " is not one of 1, 4, 16");
      return;
    }
    if (Send("speed " + std::to_string(*speed), res)) Ok(res);
  });
  http.Post("/api/step", [this](const httplib::Request&, httplib::Response& res) {
    if (Send("step", res)) Ok(res);
  });
  http.Post("/api/seek", [this](const httplib::Request& req, httplib::Response& res) {
    const auto tick = Whole(req, res, "tick", 0, scenario_.Frames());
    if (tick) Seek(static_cast<int>(*tick), res);
  });
  http.Post("/api/click",
            [this](const httplib::Request& req, httplib::Response& res) { Click(req, res); });
  http.Get("/api/hover",
           [this](const httplib::Request& req, httplib::Response& res) { Hover(req, res); });
  http.Post("/api/hold",
            [this](const httplib::Request& req, httplib::Response& res) { Hold(req, res, true); });
  http.Post("/api/release",
            [this](const httplib::Request& req, httplib::Response& res) { Hold(req, res, false); });
  http.Post("/api/fail", [this](const httplib::Request& req, httplib::Response& res) {
    SwitchFailure(req, res);
  });
  http.Post("/api/restart",
            [this](const httplib::Request&, httplib::Response& res) { Restart(res); });
  http.Get("/files/data_log.txt",
           [this](const httplib::Request&, httplib::Response& res) { Download(res, false); });
  http.Get("/files/data_log.csv",
           [this](const httplib::Request&, httplib::Response& res) { Download(res, true); });
  AnswerErrorsAsJson(http);
}

void LiveServer::Shutdown() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

std::string LiveServer::Summary() {
  const std::lock_guard lock(mutex_);
  // CPU time of the server itself and of its gauge processes (those
  // ended so far: every one, once the last is stopped).
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  char text[320];
  std::snprintf(text, sizeof text,
                "panelhost serve: stopped at %.1f s (tick %d); %zu key events, %zu sound calls, "
                "%zu log rows, %d fault(s); CPU %.1f s in the server, %.1f s in the gauges",
                static_cast<double>(tick_) / kTicksPerSecond, tick_, keyEvents_, soundCalls_,
                logRows_, faults_, seconds(self), seconds(children));
  return text;
}

namespace {

// What serve writes in its folder; --force removes these first.
const char* const kServeFiles[] = {"data_log.txt", "data_log.csv", "SOUND"};

fs::path PrepareFolder(const ServeOptions& o) {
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
    for (const char* name : kServeFiles) fs::remove_all(out / name, ec);
  }
  if (access(out.c_str(), W_OK) != 0)
    throw Error(o.outDir + ": cannot write in the output folder: " + std::strerror(errno));
  return out;
}

}  // namespace

int Serve(const ServeOptions& options, const volatile std::sig_atomic_t* stop) {
  const Scenario scenario = LoadScenario(options.scenario);
  std::optional<TemporaryFolder> temporary;
  fs::path out;
  if (options.outDir.empty()) {
    temporary.emplace("serve");
    out = temporary->path();
  } else {
    out = PrepareFolder(options);
  }
  ServeOptions o = options;
  o.moduleDir = fs::absolute(options.moduleDir).string();
  std::error_code ec;
  const fs::path sounds = fs::path(o.moduleDir) / "SOUND";
  if (fs::is_directory(sounds, ec)) {
    fs::create_directories(out / "SOUND", ec);
    fs::copy(sounds, out / "SOUND",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
  }
  // The gauges' working folder: the recorder's log lands here.
  const WorkingFolder working(out);
  std::signal(SIGPIPE, SIG_IGN);

  httplib::Server http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kMaxStreams + 8); };
  http.set_write_timeout(5, 0);
  http.set_read_timeout(5, 0);
  http.set_payload_max_length(64 * 1024);
  if (!http.bind_to_port(o.host, o.port))
    throw Error(o.host + ":" + std::to_string(o.port) +
                ": cannot listen there (in use, or not an address of this machine)");
  LiveServer server(scenario, o, out);
  server.Routes(http);
  server.StartChild(ChildSetup{0, !o.startPaused, 1, {}, {}});
  std::thread listener([&http] { http.listen_after_bind(); });
  if (o.host != "127.0.0.1" && o.host != "localhost" && o.host != "::1")
    std::fprintf(stderr,
                 "panelhost serve: warning: listening on %s: anyone who can reach this machine "
                 "can drive the gauges\n",
                 o.host.c_str());
  std::printf("panelhost serve: %s on http://%s:%d/ (the log goes to %s; Ctrl-C stops)\n",
              options.scenario.c_str(), o.host == "0.0.0.0" ? "127.0.0.1" : o.host.c_str(), o.port,
              out.c_str());
  std::fflush(stdout);
  std::uint32_t lastLog = 0;
  while (*stop == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Watch();
    if (NowMs() - lastLog >= 250) {
      server.PollLog();
      lastLog = NowMs();
    }
  }
  server.Shutdown();
  http.stop();
  listener.join();
  server.StopChild();
  server.PollLog();
  std::printf("%s\n", server.Summary().c_str());
  if (temporary)
    std::printf("panelhost serve: %s removed (a temporary folder; -o DIR keeps the log)\n",
                out.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace panelhost::serve

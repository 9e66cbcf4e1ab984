/*
 * Registers the live page's HTTP routes and turns each request into a board read or a supervisor
 * call. The routes are the page files, the server-sent event stream and the /api commands. Each
 * handler checks its parameters with Whole or Number, which answer a bad value themselves, then
 * builds a Command or calls a Supervisor method and maps a Refusal to an error answer, or else
 * answers OK. The stream asks the Board for News newer than the reader's Seen and writes it as SSE
 * events. The supervisor names gauges by index and the browser by id, and GaugeId maps one to the
 * other through the board's newest hello.
 */
#include "host/serve/routes.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "host/formats/flight_log.h"
#include "host/serve/answers.h"
#include "host/serve/assets.h"

namespace panelhost::serve {

namespace {

// Answers a refusal, or OK when there is none.
void Answer(HttpResponse& res, const std::optional<Refusal>& refused) {
  // The refusal's own status and message become the error answer.
  if (refused) {
    Fail(res, refused->status, refused->message);
  } else {
    Ok(res);
  }
}

// Only the verb is set here; each handler fills in the other fields it needs.
Command Verb(Command::Verb verb) {
  Command c;
  c.verb = verb;
  return c;
}

constexpr long kPixels = 100000;

// The request's x and y as a command's point; false after answering 400.
bool Point(const HttpRequest& req, HttpResponse& res, Command& c) {
  // x is read before y, and only the first bad one is answered.
  const auto x = Whole(req, res, "x", -kPixels, kPixels);
  if (!x) return false;
  const auto y = Whole(req, res, "y", -kPixels, kPixels);
  if (!y) return false;
  c.x = static_cast<int>(*x);
  c.y = static_cast<int>(*y);
  return true;
}

}  // namespace

void Routes::Add(HttpServer& http) {
  for (const char* file : {"page.js", "page.css"}) {
    const std::string type = std::string(file) == "page.js" ? "text/javascript; charset=utf-8"
                                                            : "text/css; charset=utf-8";
    // file points to a string literal, so capturing the pointer stays valid for the handler's
    // whole life.
    http.Get(std::string("/") + file, [file, type](const HttpRequest&, HttpResponse& res) {
      res.Set(std::string(PageAsset(file)), type);
    });
  }
  http.Get("/", [](const HttpRequest&, HttpResponse& res) {
    res.Set(std::string(PageAsset("index.html")), "text/html; charset=utf-8");
  });
  http.Get("/events", [this](const HttpRequest&, HttpResponse& res) { Stream(res); });
  http.Post("/api/play", [this](const HttpRequest& req, HttpResponse& res) {
    const auto on = Whole(req, res, "on", 0, 1);
    if (!on) return;
    Command c = Verb(Command::Verb::kPlay);
    c.on = *on != 0;
    Answer(res, supervisor_.Send(c));
  });
  http.Post("/api/speed", [this](const HttpRequest& req, HttpResponse& res) {
    const auto speed = Whole(req, res, "speed", 1, 16);
    if (!speed) return;
    // Whole limits speed to 1..16 first; then only 1, 4 and 16 pass, so a speed of 2 is in range
    // but is refused here.
    if (*speed != 1 && *speed != 4 && *speed != 16) {
      Fail(res, 400, "speed: " + std::to_string(*speed) + " is not one of 1, 4, 16");
      return;
    }
    Command c = Verb(Command::Verb::kSpeed);
    c.number = static_cast<int>(*speed);
    Answer(res, supervisor_.Send(c));
  });
  http.Post("/api/step", [this](const HttpRequest&, HttpResponse& res) {
    Answer(res, supervisor_.Send(Verb(Command::Verb::kStep)));
  });
  http.Post("/api/seek", [this](const HttpRequest& req, HttpResponse& res) {
    // The tick may run from 0 to the scenario's frame count, inclusive. The supervisor is asked
    // only when the value is present.
    const auto tick = Whole(req, res, "tick", 0, scenario_.Frames());
    if (tick) Answer(res, supervisor_.Seek(static_cast<int>(*tick)));
  });
  http.Post("/api/click", [this](const HttpRequest& req, HttpResponse& res) { Click(req, res); });
  http.Get("/api/hover", [this](const HttpRequest& req, HttpResponse& res) { Hover(req, res); });
  http.Post("/api/hold",
            [this](const HttpRequest& req, HttpResponse& res) { Hold(req, res, true); });
  http.Post("/api/release",
            [this](const HttpRequest& req, HttpResponse& res) { Hold(req, res, false); });
  http.Post("/api/fail",
            [this](const HttpRequest& req, HttpResponse& res) { SwitchFailure(req, res); });
  http.Post("/api/restart",
            [this](const HttpRequest&, HttpResponse& res) { Answer(res, supervisor_.Restart()); });
  http.Get("/files/data_log.txt",
           [this](const HttpRequest&, HttpResponse& res) { Download(res, false); });
  http.Get("/files/data_log.csv",
           [this](const HttpRequest&, HttpResponse& res) { Download(res, true); });
  AnswerErrorsAsJson(http);
}

void Routes::Stream(HttpResponse& res) {
  // Each stream that OpenStream admits is matched by CloseStream in res.closed; past kMaxStreams
  // the page gets 503.
  if (!board_.OpenStream()) {
    Fail(res, 503, "too many open pages (" + std::to_string(Board::kMaxStreams) + ")");
    return;
  }
  // Each reader has its own Seen, held by a shared_ptr so every call of res.stream updates the
  // same one.
  auto seen = std::make_shared<Board::Seen>();
  res.headers.emplace_back("Cache-Control", "no-store");
  res.type = "text/event-stream";
  res.stream = [this, seen](std::string& out) {
    // Waits up to 10 seconds. An empty optional ends the stream, and News that carries nothing
    // produces a keep-alive comment.
    const std::optional<Board::News> news = board_.Next(*seen, std::chrono::seconds(10));
    if (!news) return false;
    auto event = [&out](const char* name, const std::string& data) {
      out += std::string("event: ") + name + "\ndata: " + data + "\n\n";
    };
    // hello is written first, so the page has the layout before the frame tiles that belong to it.
    if (news->hello) event("hello", HelloJson(*news->hello));
    if (!news->tiles.empty()) event("frame", FrameJson(news->tiles));
    if (news->state) event("state", StateJson(*news->state));
    for (const Events& e : news->events) event("events", EventsJson(e));
    if (news->faultChanged) event("fault", FaultJson(news->fault));
    if (news->log) event("log", LogJson(*news->log));
    if (news->reload) event("reload", ReloadJson(*news->reload));
    if (out.empty()) out = ": keep-alive\n\n";
    return true;
  };
  res.closed = [this] { board_.CloseStream(); };
}

std::string Routes::GaugeId(std::uint32_t index) const {
  const std::optional<Hello> hello = board_.hello();
  // With no hello yet, or an index past its gauges, the id is empty.
  return hello && index < hello->gauges.size() ? hello->gauges[index].id : std::string();
}

void Routes::Click(const HttpRequest& req, HttpResponse& res) {
  Command c = Verb(Command::Verb::kClick);
  if (!Point(req, res, c)) return;
  if (req.Has("gauge")) {
    // Gauge pixels of a gauge named by its id.
    const std::string id = req.Param("gauge");
    const std::optional<Hello> hello = board_.hello();
    // The conditional yields a vector by value: a copy of the gauges, or an empty one when there
    // is no hello. The const reference keeps that vector alive for the search.
    const auto& gauges = hello ? hello->gauges : std::vector<GaugeInfo>();
    const auto it =
        std::find_if(gauges.begin(), gauges.end(), [&](const GaugeInfo& g) { return g.id == id; });
    if (it == gauges.end()) {
      Fail(res, 404, "gauge \"" + id.substr(0, 60) + "\": no such gauge on this panel");
      return;
    }
    // The index of the first gauge with that id. Without the gauge parameter, c.gauge keeps
    // Command's default.
    c.gauge = static_cast<int>(it - gauges.begin());
  }
  c.event = gauge::kMouseLeftClick;
  if (req.Has("held")) {
    const auto held = Whole(req, res, "held", 0, 1);
    if (!held) return;
    if (*held != 0) c.event = gauge::kMouseLeftHeld;
  }
  const Supervisor::Answer answer = supervisor_.Ask(c);
  if (!answer.reply) {
    Fail(res, answer.refusal.status, answer.refusal.message);
  } else if (!answer.reply->found) {
    std::string where = "(";
    where += std::to_string(c.x);
    where += ',';
    where += std::to_string(c.y);
    Fail(res, 400, where + "): outside every gauge of the panel");
  } else {
    Ok(res, ClickJson(GaugeId(answer.reply->gauge), *answer.reply));
  }
}

void Routes::Hover(const HttpRequest& req, HttpResponse& res) {
  Command c = Verb(Command::Verb::kHover);
  if (!Point(req, res, c)) return;
  const Supervisor::Answer answer = supervisor_.Ask(c);
  if (!answer.reply) {
    Fail(res, answer.refusal.status, answer.refusal.message);
  } else if (!answer.reply->found) {
    Ok(res, "{\"gauge\":null}");
  } else {
    Ok(res, HoverJson(GaugeId(answer.reply->gauge), *answer.reply));
  }
}

void Routes::Hold(const HttpRequest& req, HttpResponse& res, bool hold) {
  const bool word = req.Has("word");
  if (!word && !req.Has("var")) {
    Fail(res, 400,
         "missing parameter \"var\" (a variable's token) or \"word\" (a HostDataBlock byte "
         "offset)");
    return;
  }
  // Same ranges as the HTTP parameters document: word offsets in steps of 4 up to 1020, variable
  // tokens from 2 up.
  const auto key = word ? Whole(req, res, "word", 0, 1020) : Whole(req, res, "var", 2, 0x7FFFFFFF);
  if (!key) return;
  if (word && *key % 4 != 0) {
    Fail(res, 400, "word: " + std::to_string(*key) + " is not a multiple of 4");
    return;
  }
  const VariableKey k{word, static_cast<std::uint32_t>(*key)};
  // A release needs no value, so it is answered before "value" is read.
  if (!hold) {
    Answer(res, supervisor_.Release(k));
    return;
  }
  const auto value = Number(req, res, "value");
  if (value) Answer(res, supervisor_.Hold(k, *value));
}

// Switches a failure key on or off: key=N&on=0|1.
void Routes::SwitchFailure(const HttpRequest& req, HttpResponse& res) {
  const auto key = Whole(req, res, "key", 0, 0x7FFFFFFFL);
  if (!key) return;
  const auto on = Whole(req, res, "on", 0, 1);
  if (!on) return;
  Answer(res, supervisor_.SwitchFailure(static_cast<std::uint32_t>(*key), *on != 0));
}

void Routes::Download(HttpResponse& res, bool csv) {
  const std::filesystem::path path = out_ / "data_log.txt";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    Fail(res, 404, "data_log.txt: the recorder has not written a log yet");
    return;
  }
  try {
    if (csv) {
      // A log that cannot be read throws Error, which is answered with 409.
      const FlightLog log = ReadFlightLog(path.string());
      res.Set(FlightLogCsv(log), "text/csv; charset=utf-8");
      res.headers.emplace_back("Content-Disposition", "attachment; filename=\"data_log.csv\"");
    } else {
      std::ifstream in(path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      res.Set(text, "text/plain; charset=utf-8");
      res.headers.emplace_back("Content-Disposition", "attachment; filename=\"data_log.txt\"");
    }
  } catch (const Error& e) {
    Fail(res, 409, e.what());
  }
}

}  // namespace panelhost::serve

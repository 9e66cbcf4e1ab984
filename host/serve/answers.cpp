/*
 * Renders the live server's messages as single JSON objects built by joining strings, and gives
 * route handlers shared helpers. Fail and Ok set a JSON body ending in a newline. Number and Whole
 * read a request parameter and answer 400 themselves when it is bad, and AnswerErrorsAsJson makes
 * unmatched or failed requests answer in the same form. Every text field goes through Text, so it
 * is quoted and escaped with high bytes read as Latin-1, and every array goes through List.
 */
#include "host/serve/answers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/core/engine_model.h"
#include "host/core/json.h"
#include "host/core/names.h"

namespace panelhost::serve {

namespace {

// Texts on the page come from modules and scenarios: bytes above ASCII are
// shown as the Latin-1 characters of their numbers.
std::string Text(std::string_view text) { return JsonString(text, HighBytes::kLatin1); }
const char* Bool(bool v) { return v ? "true" : "false"; }

// Joins each item's JSON with commas inside brackets; an empty vector gives "[]". `each` may
// return anything that can be appended to a std::string.
template <typename T, typename Each>
std::string List(const std::vector<T>& items, Each each) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ',';
    out += each(items[i]);
  }
  out += ']';
  return out;
}

// The host's facts the page shows by name.
std::string HostFacts() {
  std::string keys;
  // JSON object keys must be strings, so each numeric id is quoted, giving entries like
  // "12":"name".
  for (const auto& k : EngineModel::kKeyEventNames)
    keys += (keys.empty() ? "\"" : ",\"") + std::to_string(k.id) + "\":" + Text(k.name);
  std::string cursors;
  for (const std::uint32_t c : {gauge::kCursorStepUp, gauge::kCursorStepDown, gauge::kCursorButton})
    cursors += (cursors.empty() ? "\"" : ",\"") + std::to_string(c) + "\":" + Text(CursorName(c));
  return "{\"ticksPerSecond\":" + std::to_string(kTicksPerSecond) + ",\"keyNames\":{" + keys +
         "},\"cursors\":{" + cursors +
         "},\"mouseClick\":" + std::to_string(gauge::kMouseLeftClick) +
         ",\"mouseHeld\":" + std::to_string(gauge::kMouseLeftHeld) + "}";
}

}  // namespace

// The message goes through Text, so quotes or control characters in it cannot break the JSON line.
void Fail(HttpResponse& res, int status, const std::string& message) {
  res.status = status;
  res.Set("{\"error\":" + Text(message) + "}\n", "application/json");
}

void Ok(HttpResponse& res, const std::string& json) { res.Set(json + "\n", "application/json"); }

std::optional<double> Number(const HttpRequest& req, HttpResponse& res, const std::string& name) {
  if (!req.Has(name)) {
    Fail(res, 400, "missing parameter \"" + name + "\"");
    return std::nullopt;
  }
  const std::string text = req.Param(name);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // strtod skips leading spaces and also accepts forms such as "inf", "nan" and hex. This check
  // rejects empty text, any trailing character ("5 " or "12abc"), overflow and non-finite values.
  // So "1e3" passes as 1000, but "1e999" fails.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) {
    // The echoed text is cut to 40 characters so that a long parameter cannot swell the message.
    Fail(res, 400, name + ": \"" + text.substr(0, 40) + "\" is not a number");
    return std::nullopt;
  }
  return v;
}

std::optional<long> Whole(const HttpRequest& req, HttpResponse& res, const std::string& name,
                          long low, long high) {
  const std::optional<double> v = Number(req, res, name);
  if (!v) return std::nullopt;
  // The comparison is done in doubles before the cast, so the cast only sees whole values within
  // [low, high]. "3.0" and "3e0" both give 3, while "2.5" fails.
  if (*v != std::floor(*v) || *v < static_cast<double>(low) || *v > static_cast<double>(high)) {
    Fail(res, 400,
         name + ": " + req.Param(name).substr(0, 40) + " is not a whole number from " +
             std::to_string(low) + " to " + std::to_string(high));
    return std::nullopt;
  }
  return static_cast<long>(*v);
}

void AnswerErrorsAsJson(HttpServer& http) {
  http.SetFallback([](const HttpRequest& req, HttpResponse& res, const std::string& what) {
    // Only 404 and 405 get their own wording here. Any other status keeps its code and uses the
    // server's description, or a generic sentence when that is empty.
    if (res.status == 404) {
      Fail(res, 404, req.path.substr(0, 80) + ": no such page");
    } else if (res.status == 405) {
      Fail(res, 405, req.method + " " + req.path.substr(0, 80) + ": not a method of this page");
    } else {
      Fail(res, res.status, what.empty() ? "the request could not be handled" : what);
    }
  });
}

std::string Base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
  };
  std::string out;
  // Four digits for each started group of three bytes; for example, 4 bytes reserve (4+2)/3*4 = 8
  // characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full three-byte group forms 24 bits, which are split into four 6-bit indexes into
  // kDigits.
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes remain here. One byte gives two digits and "==", and two bytes give three
  // digits and "=". For 4 bytes: one full group gives 4 characters, and the last byte adds 2
  // digits and "==", 8 in all.
  if (i < data.size()) {
    std::uint32_t v = byte(i) << 16;
    if (i + 1 < data.size()) v |= byte(i + 1) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string HelloJson(const Hello& hello) {
  return "{\"width\":" + std::to_string(hello.width) +
         ",\"height\":" + std::to_string(hello.height) +
         ",\"frames\":" + std::to_string(hello.frames) + ",\"gauges\":" +
         List(hello.gauges,
              [](const GaugeInfo& g) {
                return "{\"id\":" + Text(g.id) + ",\"module\":" + Text(g.module) +
                       ",\"gauge\":" + Text(g.gauge) + ",\"x\":" + std::to_string(g.x) +
                       ",\"y\":" + std::to_string(g.y) + ",\"width\":" + std::to_string(g.width) +
                       ",\"height\":" + std::to_string(g.height) +
                       ",\"scale\":" + JsonNumber(g.scale) + "}";
              }) +
         ",\"variables\":" +
         List(hello.variables,
              [](const ReadVariable& v) {
                return std::string("{\"word\":") + Bool(v.key.word) +
                       ",\"key\":" + std::to_string(v.key.key) + ",\"meaning\":" + Text(v.meaning) +
                       ",\"readBy\":" + Text(v.readBy) + ",\"source\":" + Text(v.source) + "}";
              }) +
         ",\"failures\":" +
         List(hello.failures, [](std::uint32_t k) { return std::to_string(k); }) +
         ",\"feed\":" + Text(hello.feed) + ",\"host\":" + HostFacts() + "}";
}

std::string FrameJson(const std::vector<Tile>& tiles) {
  return "{\"tiles\":" +
         List(tiles,
              [](const Tile& t) {
                // kWholePanel is sent as -1, so the page can tell a whole-panel image from a
                // numbered tile.
                return "{\"i\":" +
                       std::to_string(t.index == Tile::kWholePanel ? -1
                                                                   : static_cast<int>(t.index)) +
                       ",\"x\":" + std::to_string(t.x) + ",\"y\":" + std::to_string(t.y) +
                       ",\"w\":" + std::to_string(t.width) + ",\"h\":" + std::to_string(t.height) +
                       ",\"png\":\"" + Base64(t.png) + "\"}";
              }) +
         "}";
}

namespace {
// The live simulator's feed as the page shows it, or null.
std::string FeedJson(const State& s) {
  // Without a feed the "feed" key still appears, with the value null.
  if (!s.fed) return "null";
  const flightgear::FeedStatus& f = s.feed;
  std::string json = "{\"connected\":";
  json += Bool(f.connected);
  json += ",\"lost\":";
  json += Bool(f.lost);
  json += ",\"silentMs\":" + std::to_string(f.silentMs);
  json += ",\"paused\":";
  json += Bool(f.paused);
  json += ",\"starting\":";
  json += Bool(f.starting);
  json += ",\"lines\":" + std::to_string(f.lines);
  json += ",\"malformed\":" + std::to_string(f.malformed);
  json += ",\"foreign\":" + std::to_string(f.foreign);
  json += ",\"unsent\":" + std::to_string(f.unsent);
  json += ",\"firstMalformed\":" + Text(f.firstMalformed);
  json += '}';
  return json;
}
}  // namespace

std::string StateJson(const State& s) {
  return "{\"tick\":" + std::to_string(s.tick) + ",\"playing\":" + Bool(s.playing) +
         ",\"speed\":" + std::to_string(s.speed) +
         ",\"engine\":{\"running\":" + Bool(s.engineRunning) + ",\"rpm\":" + JsonNumber(s.rpm) +
         "},\"values\":" + List(s.values, JsonNumber) + ",\"feed\":" + FeedJson(s) + "}";
}

std::string EventsJson(const Events& e) {
  return "{\"tick\":" + std::to_string(e.tick) + ",\"keys\":" +
         List(e.keys,
              [](const KeyEvent& k) {
                // Each key event is sent as a two-number array [id, parameter] rather than as an
                // object.
                std::string pair = "[";
                pair += std::to_string(k.id);
                pair += ',';
                pair += std::to_string(k.parameter);
                pair += ']';
                return pair;
              }) +
         ",\"sounds\":" +
         List(e.sounds,
              [](const SoundEvent& s) {
                return "{\"op\":" + Text(s.operation) + ",\"path\":" + Text(s.path) +
                       ",\"result\":" + std::to_string(s.result) + "}";
              }) +
         ",\"problems\":" + List(e.problems, [](const std::string& p) { return Text(p); }) + "}";
}

std::string FaultJson(const std::optional<Fault>& fault) {
  if (!fault) return "null";
  return "{\"message\":" + Text(fault->message) + ",\"gauge\":" + Text(fault->gauge) +
         ",\"call\":" + Text(fault->call) + ",\"signal\":" + std::to_string(fault->signal) +
         ",\"timeout\":" + Bool(fault->timeout) + ",\"tick\":" + std::to_string(fault->tick) + "}";
}

std::string LogJson(const LogStatus& log) {
  std::string tail;
  // Tail lines are joined by hand into an array of escaped strings, with commas only between
  // entries.
  for (const std::string& line : log.tail) {
    if (!tail.empty()) tail += ',';
    tail += Text(line);
  }
  return "{\"rows\":" + std::to_string(log.rows) + ",\"growing\":" + Bool(log.growing) +
         ",\"ended\":" + Bool(log.ended) + ",\"tail\":[" + tail + "]}";
}

std::string ReloadJson(const ReloadStatus& reload) {
  return "{\"module\":" + Text(reload.module) + ",\"time\":" + Text(reload.time) +
         ",\"tick\":" + std::to_string(reload.tick) + ",\"reloaded\":" + Bool(reload.reloaded) +
         ",\"finding\":" + Text(reload.finding) + ",\"reloads\":" + std::to_string(reload.reloads) +
         "}";
}

std::string ClickJson(const std::string& gauge, const Reply& reply) {
  return "{\"gauge\":" + Text(gauge) + ",\"x\":" + std::to_string(reply.x) +
         ",\"y\":" + std::to_string(reply.y) + ",\"hit\":" + Bool(reply.hit) + "}";
}

std::string HoverJson(const std::string& gauge, const Reply& reply) {
  std::string out = "{\"gauge\":" + Text(gauge) + ",\"x\":" + std::to_string(reply.x) +
                    ",\"y\":" + std::to_string(reply.y);
  // cursor, help and mask are added only when reply.area is set; otherwise the object holds just
  // the gauge and the position.
  if (reply.area) {
    out += ",\"cursor\":" + std::to_string(reply.cursor) +
           ",\"help\":" + std::to_string(reply.help) + ",\"mask\":" + std::to_string(reply.mask);
  }
  return out + "}";
}

}  // namespace panelhost::serve

// The live server's answers to the browser: the frame stream, clicks and
// hovers hit-tested on the panel, held variables and the log's downloads.
#include "host/serve/live_server.h"

namespace panelhost::serve {

// png64 is pasted between the quotes as it is, so it must already be text that needs no JSON
// escaping. An index of 0xFFFF is written as -1 and any other index as its number, so index 3
// gives "i":3.
std::string LiveServer::TileJson(const Tile& t) {
  return "{\"i\":" + std::to_string(t.index == 0xFFFF ? -1 : static_cast<int>(t.index)) +
         ",\"x\":" + std::to_string(t.x) + ",\"y\":" + std::to_string(t.y) +
         ",\"w\":" + std::to_string(t.width) + ",\"h\":" + std::to_string(t.height) +
         ",\"png\":\"" + t.png64 + "\"}";
}

void LiveServer::Stream(httplib::Response& res) {
  {
    const std::lock_guard lock(mutex_);
    // The count is checked and raised under the same lock, so two pages opening at once cannot
    // both take the last free slot. The close callback at the end of Stream lowers it again.
    if (streams_ >= kMaxStreams) {
      Fail(res, 503, "too many open pages (" + std::to_string(kMaxStreams) + ")");
      return;
    }
    ++streams_;
  }
  // These are the versions this reader has already been sent. They sit in a shared_ptr captured by
  // the provider, so each call of the provider, one per chunk, sees what the call before it
  // recorded.
  struct Seen {
    std::uint64_t hello = 0, tiles = 0, state = 0, events = 0, fault = 0, log = 0;
    // first makes the first call return without waiting, so a newly opened page gets the current
    // hello, tiles and state even when no version has moved.
    bool first = true;
  };
  auto seen = std::make_shared<Seen>();
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, seen](std::size_t, httplib::DataSink& sink) {
        std::string out;
        {
          std::unique_lock lock(mutex_);
          // Waits at most 10 seconds for any version to differ from what this reader saw. On a
          // timeout out stays empty and a keep-alive comment is written instead, and a failing
          // write then ends the stream of a page that has gone.
          changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return stopping_ || seen->first || helloVersion_ != seen->hello ||
                   tileVersion_ != seen->tiles || stateVersion_ != seen->state ||
                   eventSeq_ != seen->events || faultVersion_ != seen->fault ||
                   logVersion_ != seen->log;
          });
          // Returning false ends the chunked response, so every open page is let go once the
          // server stops.
          if (stopping_) return false;
          seen->first = false;
          if (helloVersion_ != seen->hello) {
            seen->hello = helloVersion_;
            // A new hello resets the tiles seen to 0, so the tile branch below sends every tile of
            // the new layout again, not only the ones changed since.
            seen->tiles = 0;
            if (!hello_.empty()) out += "event: hello\ndata: " + hello_ + "\n\n";
          }
          if (tileVersion_ != seen->tiles) {
            std::string tiles;
            // Only tiles newer than the last version seen go out. With seen->tiles at 5 and
            // tileVersion_ at 8, tiles of versions 6 to 8 are sent. A reader that fell behind gets
            // the newest picture of each tile and skips the frames in between. Tiles with an empty
            // png64 are left out.
            if (base_.version > seen->tiles) tiles += TileJson(base_);
            for (const Tile& t : tiles_) {
              if (t.version > seen->tiles && !t.png64.empty())
                tiles += (tiles.empty() ? "" : ",") + TileJson(t);
            }
            seen->tiles = tileVersion_;
            if (!tiles.empty()) out += "event: frame\ndata: {\"tiles\":[" + tiles + "]}\n\n";
          }
          if (stateVersion_ != seen->state) {
            seen->state = stateVersion_;
            if (!state_.empty()) out += "event: state\ndata: " + state_ + "\n\n";
          }
          if (eventSeq_ != seen->events) {
            // Each stored body whose sequence is above the last one seen is sent as an event of
            // its own, in events_'s order. The reader then moves straight to eventSeq_.
            for (const auto& [seq, body] : events_) {
              if (seq > seen->events) out += "event: events\ndata: " + body + "\n\n";
            }
            seen->events = eventSeq_;
          }
          if (faultVersion_ != seen->fault) {
            seen->fault = faultVersion_;
            // An empty fault_ is sent as null, so the page learns that a fault has cleared as well
            // as that one appeared.
            out +=
                "event: fault\ndata: " + (fault_.empty() ? std::string("null") : fault_) + "\n\n";
          }
          if (logVersion_ != seen->log) {
            seen->log = logVersion_;
            std::string rows;
            for (const std::string& line : logTail_)
              rows += (rows.empty() ? "" : ",") + JsonString(line);
            // ended is true only when the log's last line is exactly "End recording". The tail is
            // every line of logTail_, each one quoted as a JSON string.
            out += "event: log\ndata: {\"rows\":" + std::to_string(logRows_) +
                   ",\"growing\":" + (logGrowing_ ? "true" : "false") +
                   ",\"ended\":" + (logLast_ == "End recording" ? "true" : "false") +
                   ",\"tail\":[" + rows + "]}\n\n";
          }
        }
        // An SSE line that starts with a colon is a comment, which the browser ignores.
        if (out.empty()) out = ": keep-alive\n\n";
        // The write's result is returned, so a failed write ends the stream and the close callback
        // runs.
        return sink.write(out.data(), out.size());
      },
      [this](bool) {
        const std::lock_guard lock(mutex_);
        // Runs however the stream ends and frees the slot taken at the start.
        --streams_;
      });
}

int LiveServer::GaugeAt(int x, int y, int* gx, int* gy) {
  const std::lock_guard lock(mutex_);
  // Walks rects_ from last to first, so where gauges overlap the later rect wins. The gauge pixel
  // is the offset divided by scale and floored: x 130 on a rect at x 100 with scale 2 gives gx 15.
  for (std::size_t i = rects_.size(); i-- > 0;) {
    const GaugeRect& r = rects_[i];
    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height) continue;
    *gx = static_cast<int>(std::floor((x - r.x) / r.scale));
    *gy = static_cast<int>(std::floor((y - r.y) / r.scale));
    return static_cast<int>(i);
  }
  return -1;
}

int LiveServer::Target(const httplib::Request& req, httplib::Response& res, int* gx, int* gy) {
  const auto x = Whole(req, res, "x", -100000, 100000);
  if (!x) return -1;
  const auto y = Whole(req, res, "y", -100000, 100000);
  if (!y) return -1;
  // With a gauge named, x and y are taken as that gauge's pixels, with no hit test and no scaling.
  // The first rect with that id is used.
  if (req.has_param("gauge")) {
    const std::string id = req.get_param_value("gauge");
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rects_.size(); ++i) {
      if (rects_[i].id != id) continue;
      *gx = static_cast<int>(*x);
      *gy = static_cast<int>(*y);
      return static_cast<int>(i);
    }
    Fail(res, 404, "gauge \"" + id.substr(0, 60) + "\": no such gauge on this panel");
    return -1;
  }
  // Without a gauge, x and y are panel pixels. The 400 is answered here, so callers only need to
  // test for a negative result.
  const int i = GaugeAt(static_cast<int>(*x), static_cast<int>(*y), gx, gy);
  if (i < 0) {
    Fail(res, 400,
         "(" + std::to_string(*x) + "," + std::to_string(*y) +
             "): outside every gauge of the panel");
  }
  return i;
}

void LiveServer::Click(const httplib::Request& req, httplib::Response& res) {
  int gx = 0, gy = 0;
  const int i = Target(req, res, &gx, &gy);
  if (i < 0) return;
  std::uint32_t event = 0x20000000;  // a left click
  if (req.has_param("held")) {
    const auto held = Whole(req, res, "held", 0, 1);
    if (!held) return;
    if (*held != 0) event = 0x00200000;  // the left button held
  }
  // The request is answered below only when Ask yields a reply; otherwise nothing more is written
  // to res here.
  const auto reply = Ask("click",
                         std::to_string(i) + " " + std::to_string(gx) + " " + std::to_string(gy) +
                             " " + std::to_string(event),
                         res);
  if (!reply) return;
  // hit is found by searching the reply text for "hit":true, not by parsing it as JSON.
  const bool hit = reply->find("\"hit\":true") != std::string::npos;
  std::string id;
  {
    const std::lock_guard lock(mutex_);
    id = rects_[static_cast<std::size_t>(i)].id;
  }
  Ok(res, "{\"gauge\":" + JsonString(id) + ",\"x\":" + std::to_string(gx) +
              ",\"y\":" + std::to_string(gy) + ",\"hit\":" + (hit ? "true" : "false") + "}");
}

void LiveServer::Hover(const httplib::Request& req, httplib::Response& res) {
  int gx = 0, gy = 0;
  const auto x = Whole(req, res, "x", -100000, 100000);
  if (!x) return;
  const auto y = Whole(req, res, "y", -100000, 100000);
  if (!y) return;
  const int i = GaugeAt(static_cast<int>(*x), static_cast<int>(*y), &gx, &gy);
  if (i < 0) {
    Ok(res, "{\"gauge\":null}");
    return;
  }
  const auto reply =
      Ask("hover", std::to_string(i) + " " + std::to_string(gx) + " " + std::to_string(gy), res);
  if (!reply) return;
  std::string id;
  {
    const std::lock_guard lock(mutex_);
    id = rects_[static_cast<std::size_t>(i)].id;
  }
  // The child's answer with the gauge named: {"id":N,...} becomes
  // {"gauge":"ID","x":..,"y":..,...}.
  const auto comma = reply->find(',');
  Ok(res, "{\"gauge\":" + JsonString(id) + ",\"x\":" + std::to_string(gx) + ",\"y\":" +
              std::to_string(gy) + (comma == std::string::npos ? "}" : reply->substr(comma)));
}

void LiveServer::Hold(const httplib::Request& req, httplib::Response& res, bool hold) {
  const bool word = req.has_param("word");
  if (!word && !req.has_param("var")) {
    Fail(res, 400,
         "missing parameter \"var\" (a variable's token) or \"word\" (a HostDataBlock byte "
         "offset)");
    return;
  }
  // Variable tokens run from 2 to 0x7FFFFFFF. Word offsets run from 0 to 1020 in steps of 4, which
  // makes 256 four-byte words with 1020 as the last one.
  const auto key = word ? Whole(req, res, "word", 0, 1020) : Whole(req, res, "var", 2, 0x7FFFFFFF);
  if (!key) return;
  if (word && *key % 4 != 0) {
    Fail(res, 400, "word: " + std::to_string(*key) + " is not a multiple of 4");
    return;
  }
  const HeldKey k{word, static_cast<std::uint32_t>(*key)};
  std::string line;
  if (hold) {
    const auto value = Number(req, res, "value");
    if (!value) return;
    char number[40];
    // %.17g prints enough digits for the double to read back as the same value.
    std::snprintf(number, sizeof number, "%.17g", *value);
    line = std::string("hold ") + (word ? "word " : "var ") + std::to_string(*key) + " " + number;
    const std::lock_guard lock(mutex_);
    holds_[k] = *value;
  } else {
    line = std::string("release ") + (word ? "word " : "var ") + std::to_string(*key);
    const std::lock_guard lock(mutex_);
    holds_.erase(k);
  }
  {
    // Holds are the server's: a stopped child takes them when restarted.
    const std::lock_guard lock(mutex_);
    // While a fault is set the line is not sent. The request still succeeds, because holds_
    // already holds the change for the next child.
    if (!fault_.empty()) {
      Ok(res);
      return;
    }
  }
  // Answered OK only when Send reports success.
  if (Send(line, res)) Ok(res);
}

void LiveServer::Download(httplib::Response& res, bool csv) {
  const fs::path path = out_ / "data_log.txt";
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    Fail(res, 404, "data_log.txt: the recorder has not written a log yet");
    return;
  }
  try {
    if (csv) {
      // The CSV is built on each request from the file as it stands. A log that ReadFlightLog
      // cannot read throws Error, which is answered with 409.
      const FlightLog log = ReadFlightLog(path.string());
      res.set_content(FlightLogCsv(log), "text/csv; charset=utf-8");
      res.set_header("Content-Disposition", "attachment; filename=\"data_log.csv\"");
    } else {
      // The text is read whole in binary mode, so its line ends go out as written.
      std::ifstream in(path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      res.set_content(text, "text/plain; charset=utf-8");
      res.set_header("Content-Disposition", "attachment; filename=\"data_log.txt\"");
    }
  } catch (const Error& e) {
    Fail(res, 409, e.what());
  }
}

// Switches a failure key on or off: key=N&on=0|1.
void LiveServer::SwitchFailure(const httplib::Request& req, httplib::Response& res) {
  const auto key = Whole(req, res, "key", 0, 0x7FFFFFFFL);
  if (!key) return;
  const auto on = Whole(req, res, "on", 0, 1);
  if (!on) return;
  {
    // Like holds, the switches are the server's: a stopped child takes
    // them when restarted.
    const std::lock_guard lock(mutex_);
    // failures_ keeps only the last state of each key, so switching the same key again overwrites
    // it.
    failures_[static_cast<std::uint32_t>(*key)] = *on != 0;
    if (!fault_.empty()) {
      Ok(res);
      return;
    }
  }
  if (Send("fail " + std::to_string(*key) + " " + std::to_string(*on), res)) Ok(res);
}

}  // namespace panelhost::serve

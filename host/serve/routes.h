// The routes: HTTP only. Each route reads its parameters, answers bad input
// with a 4xx naming it, and turns the request into a call on the supervisor
// or a read of the board; answers are written by answers.h.
#pragma once

#include <filesystem>

#include "host/formats/scenario.h"
#include "host/serve/board.h"
#include "host/serve/http.h"
#include "host/serve/supervisor.h"

namespace panelhost::serve {

class Routes {
 public:
  Routes(Board& board, Supervisor& supervisor, const Scenario& scenario, std::filesystem::path out)
      : board_(board), supervisor_(supervisor), scenario_(scenario), out_(std::move(out)) {}

  // [main thread] Adds every route to `http`. The handlers run on its
  // threads ([http threads]).
  void Add(HttpServer& http);

 private:
  // One browser's stream: whatever is newer than what it has seen, newest
  // only (a slow reader skips frames; nothing queues up per reader).
  void Stream(HttpResponse& res);
  void Click(const HttpRequest& req, HttpResponse& res);
  void Hover(const HttpRequest& req, HttpResponse& res);
  void Hold(const HttpRequest& req, HttpResponse& res, bool hold);
  void SwitchFailure(const HttpRequest& req, HttpResponse& res);
  void Download(HttpResponse& res, bool csv);
  // The id of gauge `index` in the newest hello.
  std::string GaugeId(std::uint32_t index) const;

  Board& board_;
  Supervisor& supervisor_;
  const Scenario& scenario_;
  const std::filesystem::path out_;
};

}  // namespace panelhost::serve

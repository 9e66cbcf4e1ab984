// The HTTP edge's words: the live server's answers written as JSON (each
// typed message and result once, here), its one-line JSON errors, and the
// request parameters read as numbers. Only routes.cpp uses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/formats/log_follower.h"
#include "host/serve/board.h"
#include "host/serve/http.h"
#include "host/serve/wire.h"

namespace panelhost::serve {

// A 4xx (or 5xx) answer: one line of JSON naming the input and the problem.
void Fail(HttpResponse& res, int status, const std::string& message);
void Ok(HttpResponse& res, const std::string& json = "{\"ok\":true}");

// A parameter that must be a finite number, or a whole number within
// [low, high]; nullopt after answering 400.
std::optional<double> Number(const HttpRequest& req, HttpResponse& res, const std::string& name);
std::optional<long> Whole(const HttpRequest& req, HttpResponse& res, const std::string& name,
                          long low, long high);

// Unknown pages and failed requests answered as one line of JSON too.
void AnswerErrorsAsJson(HttpServer& http);

std::string Base64(std::string_view data);

// The stream's events' data, one JSON object each. The hello carries the
// host's facts the page uses: the tick rate, key event and cursor names, the
// mouse event bits.
std::string HelloJson(const Hello& hello);
std::string FrameJson(const std::vector<Tile>& tiles);
std::string StateJson(const State& state);
std::string EventsJson(const Events& events);
std::string FaultJson(const std::optional<Fault>& fault);  // "null" when none
std::string LogJson(const LogStatus& log);
std::string ReloadJson(const ReloadStatus& reload);

// The answers to a click and a hover, the gauge named by its id.
std::string ClickJson(const std::string& gauge, const Reply& reply);
std::string HoverJson(const std::string& gauge, const Reply& reply);

}  // namespace panelhost::serve

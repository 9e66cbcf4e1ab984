// The small pieces of the live server's HTTP answers: one-line JSON errors,
// parameters read as numbers, pictures as base64, signal names.
#include "host/serve/live_server.h"

namespace panelhost::serve {

std::string Base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < data.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size())
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A 4xx (or 5xx) answer: one line of JSON naming the input and the problem.
void Fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\":" + JsonString(message) + "}\n", "application/json");
}

void Ok(httplib::Response& res, const std::string& json) {
  res.set_content(json + "\n", "application/json");
}

// A parameter that must be a finite number; nullopt after answering 400.
std::optional<double> Number(const httplib::Request& req, httplib::Response& res,
                             const std::string& name) {
  if (!req.has_param(name)) {
    Fail(res, 400, "missing parameter \"" + name + "\"");
    return std::nullopt;
  }
  const std::string text = req.get_param_value(name);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) {
    Fail(res, 400, name + ": \"" + text.substr(0, 40) + "\" is not a number");
    return std::nullopt;
  }
  return v;
}

std::optional<long> Whole(const httplib::Request& req, httplib::Response& res,
                          const std::string& name, long low, long high) {
  const std::optional<double> v = Number(req, res, name);
  if (!v) return std::nullopt;
  if (*v != std::floor(*v) || *v < static_cast<double>(low) || *v > static_cast<double>(high)) {
    Fail(res, 400,
         name + ": " + req.get_param_value(name).substr(0, 40) + " is not a whole number from " +
             std::to_string(low) + " to " + std::to_string(high));
    return std::nullopt;
  }
  return static_cast<long>(*v);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    case SIGTRAP:
      return "SIGTRAP";
    default:
      return "signal";
  }
}

void AnswerErrorsAsJson(httplib::Server& http) {
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;  // a route's own answer
    if (res.status == 404) {
      Fail(res, 404, req.path.substr(0, 80) + ": no such page");
    } else {
      Fail(res, res.status,
           req.method + " " + req.path.substr(0, 80) + ": the request could not be handled");
    }
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string what = "internal error";
        try {
          std::rethrow_exception(std::move(e));
        } catch (const std::exception& x) {
          what = x.what();
        } catch (...) {
        }
        Fail(res, 500, what);
      });
}

}  // namespace panelhost::serve

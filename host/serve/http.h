// The live panel's HTTP server: Boost.Beast's request parser over Boost.Asio's
// TCP sockets, the same on Linux and Windows. One thread per connection,
// each read and write bounded in time, so a client that stalls holds only
// its own thread and only for so long. A route answers a request whole, or
// streams its body (the pages' event streams) until it or the client ends.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace panelhost::serve {

struct HttpRequest {
  std::string method;                         // "GET", "POST", ...
  std::string path;                           // without the query
  std::map<std::string, std::string> params;  // the query's, decoded

  bool Has(const std::string& name) const { return params.count(name) != 0; }
  // The parameter's value; "" when it is not there.
  std::string Param(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A streamed answer: called again and again for the next part of the body
  // (which it appends to `out`) until it returns false or the client goes;
  // `closed` is called once after that.
  std::function<bool(std::string& out)> stream;
  std::function<void()> closed;

  void Set(std::string content, std::string contentType) {
    body = std::move(content);
    type = std::move(contentType);
  }
};

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // Answers a request no route takes, or that failed (`status` is 404 for
  // an unknown page, 405 for a wrong method, 500 for a route that threw,
  // with `what` saying why).
  using Fallback = std::function<void(const HttpRequest&, HttpResponse&, const std::string& what)>;

  static constexpr int kTimeoutMs = 5000;  // a request read, an answer written
  static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

  // At most `maxConnections` at once; one more is answered 503 and closed.
  explicit HttpServer(int maxConnections) : maxConnections_(maxConnections) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void Get(const std::string& path, Handler handler) {
    routes_[{"GET", path}] = std::move(handler);
  }
  void Post(const std::string& path, Handler handler) {
    routes_[{"POST", path}] = std::move(handler);
  }
  void SetFallback(Fallback fallback) { fallback_ = std::move(fallback); }

  // Listens on host:port; false when it cannot (in use, not an address of
  // this machine).
  bool Bind(const std::string& host, int port);
  // Accepts connections on a thread of its own until Stop.
  void Start();
  // Ends listening and every connection, and waits for their threads. (The
  // threads are detached and waited for by what they leave behind: under
  // qemu-i386 joining a thread can fail with EDEADLK.)
  void Stop();

 private:
  using Socket = boost::asio::ip::tcp::socket;
  void Listen();
  void Serve(Socket& socket);
  // Answers one request; false when the connection is done with.
  bool Answer(Socket& socket, const HttpRequest& request, bool keepAlive);
  void Dispatch(const HttpRequest& request, HttpResponse& response);

  const int maxConnections_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  Fallback fallback_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::mutex mutex_;  // what follows
  std::condition_variable ended_;
  std::set<Socket*> open_;
  bool listening_ = false;  // the thread of Listen runs
  bool stopping_ = false;
};

}  // namespace panelhost::serve

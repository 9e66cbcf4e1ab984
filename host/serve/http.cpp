/*
 * Implements the HttpServer of http.h over non-blocking sockets, so every read, write and accept
 * first waits through Wait against a deadline. Start runs Listen on a detached thread, which polls
 * the acceptor and hands each accepted socket to a detached thread of its own running Serve. Serve
 * parses requests one after another with Beast, and Answer sends each to Dispatch, which picks a
 * route or the fallback, then writes the reply whole or as a stream. mutex_ guards open_,
 * listening_ and stopping_. Stop sets stopping_, shuts down the open sockets and waits on ended_
 * until every thread has cleared itself away.
 */
#include "host/serve/http.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace panelhost::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `s` can be read (or written): false when `ms` pass first.
bool Wait(tcp::socket::native_handle_type s, bool write, int ms) {
  // A budget of zero or less means the deadline has already passed, so no wait is made; MsLeft
  // goes negative once the deadline is behind.
  if (ms <= 0) return false;
#if defined(_WIN32)
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // The limit is split into seconds and microseconds, e.g. 1500 ms becomes {1, 500000}.
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &limit) > 0;
#else
  pollfd p{s, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  return ::poll(&p, 1, ms) > 0;
#endif
}

int MsLeft(Clock::time_point deadline) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

bool WouldBlock(const boost::system::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// Writes all of `data` within the time limit; false when the client is gone
// or too slow.
bool Send(tcp::socket& socket, std::string_view data) {
  // One deadline covers the whole of `data`, not each write, so a client that takes a few bytes at
  // a time still has only kTimeoutMs in all.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(HttpServer::kTimeoutMs);
  while (!data.empty()) {
    boost::system::error_code ec;
    const std::size_t n = socket.write_some(asio::buffer(data.data(), data.size()), ec);
    if (WouldBlock(ec)) {
      if (!Wait(socket.native_handle(), true, MsLeft(deadline))) return false;
      continue;
    }
    if (ec) return false;
    // write_some may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(n);
  }
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query part decoded: "%XX" as its byte, "+" as a space.
std::string Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 &&
               Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

HttpRequest RequestOf(const http::request<http::string_body>& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  const std::string_view target(message.target().data(), message.target().size());
  const std::size_t query = target.find('?');
  // With no '?', find gives npos and substr takes the whole target as the path.
  request.path = Decode(target.substr(0, query));
  if (query == std::string_view::npos) return request;
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // Empty pairs, as in "a=1&&b=2", are skipped, and a name without '=' gets "". Because map
    // emplace keeps the first of duplicate names, "a=1&a=2" gives a = "1".
    if (!pair.empty())
      request.params.emplace(Decode(pair.substr(0, eq)),
                             eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1)));
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return request;
}

std::string Head(const HttpResponse& response, const char* connection, std::size_t length,
                 bool sized) {
  const auto reason =
      http::obsolete_reason(http::int_to_status(static_cast<unsigned>(response.status)));
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reason.data(), reason.size()) +
                     "\r\nContent-Type: " + response.type + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // A stream has no length, so the client reads its body until the connection closes.
  if (sized) head += "Content-Length: " + std::to_string(length) + "\r\n";
  return head + "Connection: " + connection + "\r\n\r\n";
}

}  // namespace

std::string HttpRequest::Param(const std::string& name) const {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Bind(const std::string& host, int port) {
  boost::system::error_code ec;
  const asio::ip::address address =
      asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) return false;
  const tcp::endpoint at(address, static_cast<unsigned short>(port));
  acceptor_.open(at.protocol(), ec);
  if (ec) return false;
#if !defined(_WIN32)
  // (On Windows the same option would let a second server take the port.)
  acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  // Non-blocking, so the accept after Wait returns at once rather than hanging if the pending
  // connection has gone.
  if (!ec) acceptor_.non_blocking(true, ec);
  // On any failure the acceptor is closed, so that a later Bind can open it again.
  if (ec) acceptor_.close();
  return !ec;
}

void HttpServer::Start() {
  {
    const std::lock_guard lock(mutex_);
    // listening_ is set before the thread starts, so a Stop called right after Start still waits
    // for Listen to end.
    listening_ = true;
  }
  std::thread([this] {
    Listen();
    const std::lock_guard done(mutex_);
    listening_ = false;
    ended_.notify_all();
  }).detach();
}

void HttpServer::Listen() {
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // The 100 ms wait lets the loop see stopping_ about ten times a second even when no one
    // connects.
    if (!Wait(acceptor_.native_handle(), false, 100)) continue;
    auto socket = std::make_unique<Socket>(io_);
    boost::system::error_code ec;
    acceptor_.accept(*socket, ec);
    if (ec) continue;
    socket->non_blocking(true, ec);
    // Small writes (a page's events) go out at once, not held for the
    // client's acknowledgement.
    socket->set_option(tcp::no_delay(true), ec);
    std::unique_lock lock(mutex_);
    // Checked again under the lock, so no socket joins open_ after Stop has shut down the ones it
    // found.
    if (stopping_) return;
    if (static_cast<int>(open_.size()) >= maxConnections_) {
      // The 503 is sent without the lock held; at `continue` the unique_ptr destroys the socket,
      // closing it.
      lock.unlock();
      HttpResponse busy;
      busy.status = 503;
      busy.Set("{\"error\":\"too many connections\"}\n", "application/json");
      Send(*socket, Head(busy, "close", busy.body.size(), true) + busy.body);
      continue;
    }
    open_.insert(socket.get());
    lock.unlock();
    // The thread owns the socket. It leaves open_ only after Serve returns, which is what Stop
    // waits for.
    std::thread([this, owned = std::move(socket)] {
      Serve(*owned);
      boost::system::error_code ignored;
      owned->shutdown(tcp::socket::shutdown_both, ignored);
      const std::lock_guard done(mutex_);
      open_.erase(owned.get());
      ended_.notify_all();
    }).detach();
  }
}

void HttpServer::Stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  // The connections' threads see their sockets end at their next wait.
  for (Socket* socket : open_) {
#if defined(_WIN32)
    ::shutdown(socket->native_handle(), SD_BOTH);
#else
    ::shutdown(socket->native_handle(), SHUT_RDWR);
#endif
  }
  // The acceptor is closed only after Listen's thread has ended, since that thread still uses it.
  ended_.wait(lock, [this] { return open_.empty() && !listening_; });
  lock.unlock();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void HttpServer::Serve(Socket& socket) {
  // The buffer outlives each parser, so bytes of a next request that arrive with this one are kept
  // for it.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBodyBytes);
    parser.header_limit(16 * 1024);
    // Each request gets its own deadline, so a keep-alive connection left idle longer than
    // kTimeoutMs ends without an answer.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    boost::system::error_code ec;
    while (!parser.is_done()) {
      http::read_some(socket, buffer, parser, ec);
      if (WouldBlock(ec)) {
        if (!Wait(socket.native_handle(), false, MsLeft(deadline))) return;
        ec = {};
        continue;
      }
      if (ec) break;
    }
    // A client closing between requests is a normal end and gets no reply.
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset)
      return;
    if (ec) {
      HttpResponse bad;
      // Too large a body or header gives 413, and any other parse error gives 400; the fallback
      // may fill the body.
      bad.status = ec == http::error::body_limit || ec == http::error::header_limit ? 413 : 400;
      const HttpRequest none{"", "", {}};
      if (fallback_) fallback_(none, bad, "the request could not be read: " + ec.message());
      Send(socket, Head(bad, "close", bad.body.size(), true) + bad.body);
      return;
    }
    const bool keepAlive = parser.get().keep_alive();
    // The connection ends when the answer could not be sent or the client did not ask to keep it
    // alive.
    if (!Answer(socket, RequestOf(parser.get()), keepAlive) || !keepAlive) return;
  }
}

bool HttpServer::Answer(Socket& socket, const HttpRequest& request, bool keepAlive) {
  HttpResponse response;
  Dispatch(request, response);
  if (!response.stream) {
    return Send(socket,
                Head(response, keepAlive ? "keep-alive" : "close", response.body.size(), true) +
                    response.body);
  }
  // A stream: the headers, then its parts until it or the client ends.
  bool sent = Send(socket, Head(response, "close", 0, false));
  while (sent) {
    std::string part;
    const bool more = response.stream(part);
    // An empty part sends nothing, but the stream is still asked again while it returns true.
    if (!part.empty()) sent = Send(socket, part);
    if (!more) break;
  }
  // `closed` is called whether the stream ended itself or a send failed.
  if (response.closed) response.closed();
  return false;
}

void HttpServer::Dispatch(const HttpRequest& request, HttpResponse& response) {
  const auto route = routes_.find({request.method, request.path});
  if (route == routes_.end()) {
    // A path known under another method gives 405 rather than 404.
    const bool otherMethod = std::any_of(routes_.begin(), routes_.end(), [&](const auto& r) {
      return r.first.second == request.path;
    });
    response.status = otherMethod ? 405 : 404;
    if (fallback_) fallback_(request, response, "");
    return;
  }
  try {
    route->second(request, response);
  } catch (const std::exception& e) {
    // The response is reset so nothing the route set before throwing (a body, a stream) is sent.
    response = HttpResponse();
    response.status = 500;
    if (fallback_) fallback_(request, response, e.what());
  }
}

}  // namespace panelhost::serve

// The live panel as the benchmarks talk to it, on 127.0.0.1:PORT with
// Boost.Beast (the server's own HTTP library): one request answered whole,
// and a page's event stream read message by message ("event: NAME\ndata:
// ..."), connecting again while the server starts, until told to stop.
#pragma once

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace bench {

struct Answer {
  int status = 0;
  std::string body;
};

// One request; nullopt when the server cannot be reached or does not answer.
inline std::optional<Answer> Request(int port, const char* method, const std::string& target) {
  namespace http = boost::beast::http;
  try {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return Answer{static_cast<int>(response.result_int()), response.body()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Calls `onMessage` with each message until `done` is set (or the stream
// ends after some message came); tries to connect up to `attempts` times,
// 250 ms apart.
inline void FollowStream(int port, const std::atomic<bool>& done, int attempts,
                         const std::function<void(const std::string&)>& onMessage) {
  namespace http = boost::beast::http;
  bool any = false;
  for (int attempt = 0; attempt < attempts && !done && !any; ++attempt) {
    try {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket socket(io);
      socket.connect(
          {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
      http::request<http::empty_body> request(http::verb::get, "/events", 11);
      request.set(http::field::host, "127.0.0.1");
      http::write(socket, request);
      boost::beast::flat_buffer buffer;
      http::response_parser<http::buffer_body> parser;
      http::read_header(socket, buffer, parser);
      std::string pending;
      char chunk[16384];
      while (!done && !parser.is_done()) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        boost::system::error_code ec;
        // read_some: what has come, not a full buffer, so a message is
        // seen as soon as it arrives.
        http::read_some(socket, buffer, parser, ec);
        if (ec && ec != http::error::need_buffer) break;
        pending.append(chunk, sizeof chunk - parser.get().body().size);
        for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
          onMessage(pending.substr(0, end));
          any = true;
          pending.erase(0, end + 2);
        }
      }
    } catch (const std::exception&) {
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace bench

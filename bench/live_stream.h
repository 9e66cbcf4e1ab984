// A live page's event stream as the benchmarks read it: /events on
// 127.0.0.1:PORT, message by message ("event: NAME\ndata: ..."), connecting
// again while the server starts, until told to stop.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace bench {

// Calls `onMessage` with each message until `done` is set (or the stream
// ends after some message came); tries to connect up to `attempts` times,
// 250 ms apart.
inline void FollowStream(int port, const std::atomic<bool>& done, int attempts,
                         const std::function<void(const std::string&)>& onMessage) {
  bool any = false;
  for (int attempt = 0; attempt < attempts && !done; ++attempt) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    std::string pending;
    client.Get("/events", [&](const char* data, size_t size) {
      pending.append(data, size);
      for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
        onMessage(pending.substr(0, end));
        any = true;
        pending.erase(0, end + 2);
      }
      return !done.load();
    });
    if (any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace bench

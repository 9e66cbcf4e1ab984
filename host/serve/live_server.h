// The live server's shared state and the pieces of its answers: the class
// behind `panelhost serve` (its routes in server.cpp, the gauge process's
// supervision in gauge_process.cpp, the browsers' requests and streams in
// requests.cpp) and the small helpers of its HTTP answers (answers.cpp).
#pragma once
#include <httplib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/core/files.h"
#include "host/formats/flight_log.h"
#include "host/serve/assets.h"
#include "host/serve/live_panel.h"
#include "host/serve/messages.h"
#include "host/serve/serve.h"

namespace panelhost::serve {

namespace fs = std::filesystem;

inline constexpr int kMaxStreams = 32;          // browsers streaming at once
inline constexpr std::size_t kEventRing = 256;  // event batches kept for late readers
inline constexpr int kReplyTimeoutMs = 3000;    // a click or hover answered by the child

struct Tile {
  std::uint32_t index = 0;  // gauge, or 0xFFFF for the whole panel
  int x = 0, y = 0, width = 0, height = 0;
  std::string png64;
  std::uint64_t version = 0;
};

struct GaugeRect {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
};

std::string Base64(std::string_view data);

// A 4xx (or 5xx) answer: one line of JSON naming the input and the problem.
void Fail(httplib::Response& res, int status, const std::string& message);

void Ok(httplib::Response& res, const std::string& json = "{\"ok\":true}");

// A parameter that must be a finite number; nullopt after answering 400.
std::optional<double> Number(const httplib::Request& req, httplib::Response& res,
                             const std::string& name);

std::optional<long> Whole(const httplib::Request& req, httplib::Response& res,
                          const std::string& name, long low, long high);

const char* SignalName(int sig);

// Unknown pages and failed requests answered as one line of JSON too.
void AnswerErrorsAsJson(httplib::Server& http);

// Everything the routes share; one mutex guards it.
class LiveServer {
 public:
  LiveServer(const Scenario& scenario, ServeOptions options, fs::path out)
      : scenario_(scenario),
        options_(std::move(options)),
        out_(std::move(out)),
        page_(MapFaultPage()) {}

  ~LiveServer() { StopChild(); }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Forks the gauge process; the previous one must be gone.
  void StartChild(const ChildSetup& setup);

  // Ends the gauge process: its socket closes, so it kills its gauges (the
  // recorder closes its log) and exits; SIGKILL after 5 s.
  void StopChild();

  // Kills the child when a module call has run longer than the time-out.
  void Watch();

  // Sends a command line; false (after answering 503) when there is no child
  // to take it.
  bool Send(const std::string& line, httplib::Response& res);

  // Sends a request that the child answers; the answer, or nullopt after
  // answering 503.
  std::optional<std::string> Ask(const std::string& verb, const std::string& rest,
                                 httplib::Response& res);

  void Routes(httplib::Server& http);

  // Follows data_log.txt: its newest rows and whether it is still growing.
  void PollLog();

  void Shutdown();

  std::string Summary();

 private:
  void Read(int fd, pid_t pid);

  // Waits until the last reader thread has finished.
  void WaitForReader();

  // Called with the mutex held, after the child ended on its own.
  void Fault(int status);

  // Counts key events and sound calls for the summary.
  void CountEvents(const std::string& body);

  void ParseRects(const std::string& hello);

  void TakeFrame(const std::string& body);

  static std::string TileJson(const Tile& t);

  // One browser's stream: whatever is newer than what it has seen, newest
  // only (a slow reader skips frames; nothing queues up per reader).
  void Stream(httplib::Response& res);

  void Seek(int tick, httplib::Response& res);

  ChildSetup Setup(int tick, bool playing);

  void Restart(httplib::Response& res);

  // The gauge under panel pixel (x, y), last drawn first; -1 when none.
  int GaugeAt(int x, int y, int* gx, int* gy);

  // A gauge and gauge pixel from the request: gauge=ID with gauge pixels, or
  // panel pixels; -1 after answering 4xx.
  int Target(const httplib::Request& req, httplib::Response& res, int* gx, int* gy);

  void Click(const httplib::Request& req, httplib::Response& res);

  void Hover(const httplib::Request& req, httplib::Response& res);

  void Hold(const httplib::Request& req, httplib::Response& res, bool hold);

  void Download(httplib::Response& res, bool csv);

  void SwitchFailure(const httplib::Request& req, httplib::Response& res);

  const Scenario& scenario_;
  ServeOptions options_;
  fs::path out_;
  FaultPage* page_;
  std::mutex mutex_;
  std::mutex lifecycle_;  // one restart (or seek back) at a time
  std::condition_variable changed_;
  // Whether a reader thread still follows a gauge process. The thread is
  // detached and says here when it is done, instead of being joined: a
  // restart starts it from a request's thread, and the server stops it from
  // its main thread.
  bool reading_ = false;
  pid_t pid_ = 0;
  int fd_ = -1;
  bool ready_ = false;
  bool timedOut_ = false;
  bool expectedExit_ = false;
  bool stopping_ = false;
  bool playing_ = false;
  int streams_ = 0;
  long nextRequest_ = 0;
  std::map<long, std::string> replies_;
  std::string hello_, startError_, state_, fault_;
  std::vector<GaugeRect> rects_;
  std::uint64_t helloVersion_ = 0, tileVersion_ = 0, stateVersion_ = 0, eventSeq_ = 0,
                faultVersion_ = 0, logVersion_ = 0;
  Tile base_;
  std::vector<Tile> tiles_;
  std::deque<std::pair<std::uint64_t, std::string>> events_;
  int tick_ = 0;
  int faultTick_ = 0;
  bool faultPlaying_ = false;
  int faults_ = 0;
  std::size_t keyEvents_ = 0, soundCalls_ = 0;
  std::map<HeldKey, double> holds_;
  std::map<std::uint32_t, bool> failures_;
  std::uintmax_t logSize_ = 0, logRead_ = 0;
  std::size_t logRows_ = 0;
  std::deque<std::string> logTail_;
  std::string logLast_;
  bool logGrowing_ = false;
  std::uint32_t logChangedMs_ = 0;
};

}  // namespace panelhost::serve

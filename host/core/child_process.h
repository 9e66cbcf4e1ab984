// Child processes: the one facility through which panelhost runs something
// apart from itself, so that a module that crashes or hangs there costs only
// that child. It starts panelhost's own executable again with a hidden
// subcommand (posix_spawn: safe from a process with threads, and the shape
// CreateProcess takes on Windows), hands it descriptors and memory shared
// with it (where the child notes the call it is making), reads what it
// writes within a time limit, and says how it ended.
//
// A forked copy of this process is offered to callers that are single-
// threaded (validate's isolated checks, whose bodies are closures): Fork
// refuses to run in a process with more than one thread, where a lock held
// by another thread at the moment of the fork would stay held in the child.
//
// Linux only (the Windows build runs those callers in its own process): on
// Windows only SignalName and ChildEnd are defined.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelhost {

// "SIGSEGV", "SIGKILL", ...: the usual name of a signal, or "signal N".
std::string SignalName(int signal);

// How a child ended: killed by a signal, or exited with a status.
struct ChildEnd {
  int signal = 0;      // the signal that ended it; 0 when it exited
  int exitStatus = 0;  // its exit status, when it exited
  bool Clean() const { return signal == 0 && exitStatus == 0; }
};

#if !defined(_WIN32)

// Writes all of `data` to `fd`, retrying on EINTR; false when the other end
// is gone.
bool WriteAll(int fd, std::string_view data);

// Reads from `fd` into `out` until the end of the stream or until `limitMs`
// have passed; true when the end came first.
bool ReadToEnd(int fd, std::uint32_t limitMs, std::string& out);

// The monotonic clock in milliseconds, low 32 bits (wraps after 49 days; only
// differences are used).
std::uint32_t NowMs();

// Memory shared with children: made before a child starts and handed to it
// as a descriptor (Start's `pass`), or inherited at fork. Plain bytes, zeroed;
// no locks: the writer publishes with an atomic word of its own.
class SharedMemory {
 public:
  // Throws Error when it cannot be made.
  explicit SharedMemory(std::size_t size);
  // The child's side: maps the memory behind an inherited descriptor.
  static SharedMemory Inherit(int fd, std::size_t size);
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&&) = delete;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() const { return data_; }
  int fd() const { return fd_; }

 private:
  SharedMemory() = default;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  int fd_ = -1;
};

// A child process. Destroying one that still runs kills it (SIGKILL) and
// waits for it. Kill may be called from another thread while one waits.
class ChildProcess {
 public:
  struct Spec {
    std::vector<std::string> argv;  // argv[0] is the program's path
    // Descriptors of this process that become the child's 3, 4, ... in this
    // order; every other descriptor but 0, 1 and 2 is closed in the child.
    std::vector<int> pass;
    int output = -1;                    // the child's standard output, or -1: this one's
    int errors = -1;                    // its standard error, or -1: this one's
    std::filesystem::path folder = {};  // its working folder; empty: this one's
  };

  // Starts the program; its standard input is /dev/null. Throws Error naming
  // the program when it cannot be started.
  static ChildProcess Start(const Spec& spec);

  // Runs `body` in a forked copy of this process and exits with what it
  // returns (without the parent's exit handlers). Throws Error when this
  // process has more than one thread or the fork fails.
  static ChildProcess Fork(const std::function<int()>& body);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  // Sends SIGKILL (nothing when it has ended).
  void Kill();
  // Waits for it to end.
  ChildEnd Wait();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  std::atomic<int> pid_{0};
};

// The command that starts panelhost itself again: its own executable, behind
// the emulator named by PANEL_EMULATOR when that is set (a machine that runs
// 32-bit programs through qemu-i386).
std::vector<std::string> SelfCommand();

// Whether this process has started a thread of its own (more threads than
// it had when it began: under qemu-i386 the emulator's own are not ours).
bool MultiThreaded();

#endif

}  // namespace panelhost

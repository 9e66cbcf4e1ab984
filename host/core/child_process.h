// Child processes: the one facility through which panelhost runs something
// apart from itself, so that a module that crashes or hangs there costs only
// that child. It starts panelhost's own executable again with a hidden
// subcommand (posix_spawn on Linux: safe from a process with threads;
// CreateProcess on Windows), hands it pipes and memory shared with it (where
// the child notes the call it is making), reads what it writes within a time
// limit, and says how it ended.
//
// A descriptor is a file descriptor on Linux and a handle on Windows. The
// child finds the ones handed to it with PassedDescriptor: on Linux they are
// its descriptors 3, 4, ...; on Windows they are inherited handles whose
// values the child reads from its environment (PANELHOST_PASSED).
//
// A forked copy of this process is offered to callers that are single-
// threaded (validate's isolated checks, whose bodies are closures): Fork
// refuses to run in a process with more than one thread, where a lock held
// by another thread at the moment of the fork would stay held in the child.
// Fork is Linux only (the Windows build runs those callers in its own
// process).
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
// On Windows an exception that ended it counts as the signal Linux would
// send for it (an access violation as SIGSEGV), and Kill as SIGKILL.
struct ChildEnd {
  int signal = 0;               // the signal that ended it; 0 when it exited
  int exitStatus = 0;           // its exit status, when it exited
  std::uint32_t exception = 0;  // Windows: the exception code that ended it
  bool Clean() const { return signal == 0 && exitStatus == 0; }
  // "SIGSEGV, Segmentation fault" (Linux), "SIGSEGV, exception 0xC0000005"
  // (Windows): what ended it, when a signal did.
  std::string Cause() const;
};

// The signal number Kill ends a child with, on both platforms.
inline constexpr int kKillSignal = 9;

#if defined(_WIN32)
using Descriptor = void*;  // a HANDLE
inline const Descriptor kNoDescriptor = nullptr;
#else
using Descriptor = int;
inline constexpr Descriptor kNoDescriptor = -1;
#endif

// Closes `d` (nothing for kNoDescriptor).
void CloseDescriptor(Descriptor d);

// A pipe, neither end handed to children unless passed.
struct Pipe {
  Descriptor read = kNoDescriptor;
  Descriptor write = kNoDescriptor;
};
// Throws Error when it cannot be made.
Pipe MakePipe();

// The `index`th of the descriptors this process was handed at its start (the
// `pass` list its parent gave ChildProcess::Start); kNoDescriptor when there
// is none.
Descriptor PassedDescriptor(int index);

// Writes all of `data` to `fd`, retrying on EINTR; false when the other end
// is gone.
bool WriteAll(Descriptor fd, std::string_view data);

// Writes all of `data` (at most 4096 bytes) to the pipe `fd` when it has
// room for it now; false when it has not, or when the other end is gone. (On
// Windows, whose anonymous pipes cannot tell, it writes and waits while the
// pipe is full: the pipes MakePipe makes hold 256 KiB.)
bool WriteWithoutWaiting(Descriptor fd, std::string_view data);

// Reads what `fd` has, up to `size` bytes, waiting for it: the bytes read, 0
// at the end of the stream or on an error.
std::size_t ReadSome(Descriptor fd, char* buffer, std::size_t size);

// Whether `fd` has bytes (or its end) to read within `waitMs` milliseconds
// (-1: however long it takes).
bool Readable(Descriptor fd, int waitMs);

// Reads from `fd` into `out` until the end of the stream or until `limitMs`
// have passed; true when the end came first.
bool ReadToEnd(Descriptor fd, std::uint32_t limitMs, std::string& out);

// The monotonic clock in milliseconds, low 32 bits (wraps after 49 days; only
// differences are used).
std::uint32_t NowMs();

// CPU seconds (user and system) spent by this process, and by the child
// processes it has waited for.
double OwnCpuSeconds();
double ChildrenCpuSeconds();

// Memory shared with children: made before a child starts and handed to it
// as a descriptor (Start's `pass`), or inherited at fork. Plain bytes, zeroed;
// no locks: the writer publishes with an atomic word of its own.
class SharedMemory {
 public:
  // Throws Error when it cannot be made.
  explicit SharedMemory(std::size_t size);
  // The child's side: maps the memory behind an inherited descriptor.
  static SharedMemory Inherit(Descriptor fd, std::size_t size);
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&&) = delete;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() const { return data_; }
  Descriptor fd() const { return fd_; }

 private:
  SharedMemory() = default;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  Descriptor fd_ = kNoDescriptor;
};

// A child process. Destroying one that still runs kills it (SIGKILL) and
// waits for it. Kill may be called from another thread while one waits.
class ChildProcess {
 public:
  struct Spec {
    std::vector<std::string> argv;  // argv[0] is the program's path
    // Descriptors of this process the child finds with PassedDescriptor(0),
    // (1), ... in this order; no other is handed to it but 0, 1 and 2.
    std::vector<Descriptor> pass;
    Descriptor output = kNoDescriptor;  // the child's standard output, or this one's
    Descriptor errors = kNoDescriptor;  // its standard error, or this one's
    std::filesystem::path folder = {};  // its working folder; empty: this one's
  };

  // Starts the program; its standard input is the null device. Throws Error naming
  // the program when it cannot be started.
  static ChildProcess Start(const Spec& spec);

#if !defined(_WIN32)
  // Runs `body` in a forked copy of this process and exits with what it
  // returns (without the parent's exit handlers). Throws Error when this
  // process has more than one thread or the fork fails.
  static ChildProcess Fork(const std::function<int()>& body);
#endif

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool running() const { return process_.load() != kNone; }
  // Ends it at once: SIGKILL, or TerminateProcess (nothing when it has ended).
  void Kill();
  // Waits for it to end.
  ChildEnd Wait();

 private:
  // A pid on Linux, a process handle on Windows.
  using Process = std::intptr_t;
  static constexpr Process kNone = 0;
  explicit ChildProcess(Process process) : process_(process) {}
  std::atomic<Process> process_{kNone};
};

// The command that starts panelhost itself again: its own executable, behind
// the emulator named by PANEL_EMULATOR when that is set (a machine that runs
// 32-bit programs through qemu-i386).
std::vector<std::string> SelfCommand();

#if !defined(_WIN32)
// Whether this process has started a thread of its own (more threads than
// it had when it began: under qemu-i386 the emulator's own are not ours).
bool MultiThreaded();

#endif

}  // namespace panelhost

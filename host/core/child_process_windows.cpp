// Child processes on Windows: CreateProcess with the passed handles made
// inheritable for the moment of the start, their values in the child's
// environment (PANELHOST_PASSED), pipes and a file mapping for the shared
// memory, TerminateProcess for Kill.
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "host/core/child_process.h"
#include "host/core/error.h"

namespace panelhost {

namespace {

// Holds the passed handle values as decimal numbers separated by commas, such as "412,508". Start
// sets it only while CreateProcessA runs, and PassedDescriptor parses it.
constexpr char kPassedVariable[] = "PANELHOST_PASSED";
// The exit code Kill gives TerminateProcess, so Wait can tell it apart.
constexpr UINT kKilledExitCode = 0xC0DE0009u;

// Must run right after the failing call, before anything else can overwrite the last error. The
// trailing CR/LF of the system text is stripped, and an unknown code falls back to "error N".
std::string LastError() {
  const DWORD code = GetLastError();
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

// One word of a command line as the C runtime's argument splitting reads it
// back: quoted, with backslashes doubled only before a quote.
std::string Quote(const std::string& word) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes before a quote is doubled and gets one more to escape the quote, so
    // a\"b (one backslash) becomes a\\\"b. Before any other character the run is copied unchanged,
    // so c:\x stays c:\x.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// Inheritable handles exist only while a child starts, one start at a time,
// so no child gets another's pipes.
std::mutex& StartLock() {
  static std::mutex lock;
  return lock;
}

// FILETIME counts 100-nanosecond ticks, so dividing by 1e7 gives seconds: 5,000,000 kernel plus
// 15,000,000 user ticks is 2.0 s.
double Seconds(const FILETIME& kernel, const FILETIME& user) {
  auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

// Wait adds each reaped child's CPU seconds here in a compare-exchange loop, so concurrent Waits
// do not lose an addition; ChildrenCpuSeconds reads it.
std::atomic<double> childrenSeconds{0};

// The signal Linux would have sent for an exception code.
int SignalOf(DWORD code) {
  // Codes not listed give 0, and Wait then reports the code as an ordinary exit status.
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_IN_PAGE_ERROR:
      return SIGSEGV;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return SIGFPE;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return SIGILL;
    case EXCEPTION_BREAKPOINT:
      return 5;  // SIGTRAP
    default:
      return 0;
  }
}

}  // namespace

void CloseDescriptor(Descriptor d) {
  // INVALID_HANDLE_VALUE is skipped as well as null, so either kind of absent handle is ignored.
  if (d != kNoDescriptor && d != INVALID_HANDLE_VALUE) CloseHandle(d);
}

// Null security attributes leave both ends non-inheritable; Start makes a handle inheritable only
// while its child starts.
Pipe MakePipe() {
  Pipe p;
  // A large buffer: the commands a busy gauge process has not read yet wait
  // there rather than in the server's threads.
  if (CreatePipe(&p.read, &p.write, nullptr, 256 * 1024) == 0)
    throw Error("cannot make a pipe: " + LastError());
  return p;
}

// Parses the variable from its start on every call and walks to the index'th number. Text that is
// not a number, or an index past the list (index 2 of "412,508"), yields kNoDescriptor.
Descriptor PassedDescriptor(int index) {
  const char* passed = std::getenv(kPassedVariable);
  if (passed == nullptr) return kNoDescriptor;
  for (int i = 0; *passed != '\0'; ++i) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(passed, &end, 10);
    if (end == passed) return kNoDescriptor;
    if (i == index) {
      // Handed on no further: a child of this one gets only what it is given.
      const auto handle = reinterpret_cast<Descriptor>(static_cast<std::uintptr_t>(value));
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
      return handle;
    }
    passed = *end == ',' ? end + 1 : end;
  }
  return kNoDescriptor;
}

// Writes in chunks of at most 1 MiB so the count fits WriteFile's DWORD, advancing by however much
// each call wrote. A write of zero bytes counts as failure, so the loop cannot spin.
bool WriteAll(Descriptor fd, std::string_view data) {
  while (!data.empty()) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
    if (WriteFile(fd, data.data(), chunk, &wrote, nullptr) == 0 || wrote == 0) return false;
    data.remove_prefix(wrote);
  }
  return true;
}

// Here it is simply WriteAll: when the pipe is full it blocks rather than refusing.
bool WriteWithoutWaiting(Descriptor fd, std::string_view data) { return WriteAll(fd, data); }

std::size_t ReadSome(Descriptor fd, char* buffer, std::size_t size) {
  DWORD got = 0;
  // A failed read, such as one on a pipe whose writer has closed, returns 0, the same as the end
  // of the stream.
  if (ReadFile(fd, buffer, static_cast<DWORD>(size), &got, nullptr) == 0) return 0;
  return got;
}

// A failed peek counts as readable (the writer closed, or the handle is bad), so the caller's
// ReadSome then sees the end. With waitMs 50 it gives up after about 50 ms of empty peeks; with -1
// it never does.
bool Readable(Descriptor fd, int waitMs) {
  // An anonymous pipe cannot be waited on: it is asked every millisecond.
  const std::uint32_t begun = NowMs();
  for (;;) {
    DWORD available = 0;
    if (PeekNamedPipe(fd, nullptr, 0, nullptr, &available, nullptr) == 0) return true;  // ended
    if (available > 0) return true;
    if (waitMs >= 0 && NowMs() - begun >= static_cast<std::uint32_t>(waitMs)) return false;
    Sleep(1);
  }
}

// Truncated to 32 bits, it wraps after about 49.7 days. Unsigned differences stay correct across
// the wrap for any interval shorter than that.
std::uint32_t NowMs() { return static_cast<std::uint32_t>(GetTickCount64()); }

double OwnCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) == 0) return 0;
  return Seconds(kernel, user);
}

double ChildrenCpuSeconds() { return childrenSeconds.load(); }

// Waits in slices of at most 1000 ms so the limit is rechecked: a limit of 2500 waits 1000, 1000,
// then 500. A read returning 0 counts as the end, even when it was an error.
bool ReadToEnd(Descriptor fd, std::uint32_t limitMs, std::string& out) {
  const std::uint32_t begun = NowMs();
  for (;;) {
    const std::uint32_t spent = NowMs() - begun;
    if (spent >= limitMs) return false;
    if (!Readable(fd, static_cast<int>(std::min<std::uint32_t>(limitMs - spent, 1000)))) continue;
    char buffer[4096];
    const std::size_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    out.append(buffer, n);
  }
}

// ---------------------------------------------------------------- shared memory

SharedMemory::SharedMemory(std::size_t size) : size_(size) {
  // The mapping is backed by the paging file, with the size's high DWORD passed as 0. Its handle
  // is non-inheritable until Start passes it.
  fd_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                           static_cast<DWORD>(size), nullptr);
  if (fd_ == nullptr)
    throw Error("cannot make memory to share with a child process: " + LastError());
  data_ = MapViewOfFile(fd_, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (data_ == nullptr) {
    // The error text is taken before CloseHandle, which could change the last error.
    const std::string why = LastError();
    CloseHandle(fd_);
    throw Error("cannot map memory to share with a child process: " + why);
  }
  std::memset(data_, 0, size);
}

SharedMemory SharedMemory::Inherit(Descriptor fd, std::size_t size) {
  SharedMemory m;
  // kNoDescriptor, as from a missing PassedDescriptor entry, throws like a failed map. On success
  // the object owns fd and closes it when destroyed.
  m.data_ = fd == kNoDescriptor ? nullptr : MapViewOfFile(fd, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (m.data_ == nullptr)
    throw Error("handle " + std::to_string(reinterpret_cast<std::uintptr_t>(fd)) +
                ": not memory shared by the parent: " + LastError());
  m.size_ = size;
  m.fd_ = fd;
  return m;
}

SharedMemory::~SharedMemory() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  CloseDescriptor(fd_);
}

// The moved-from object keeps its size but has no view and no handle, so its destructor releases
// nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(other.size_),
      fd_(std::exchange(other.fd_, kNoDescriptor)) {}

// ---------------------------------------------------------------- processes

std::vector<std::string> SelfCommand() {
  char path[MAX_PATH * 2] = {};
  // GetModuleFileNameA returns the buffer size when it truncates, so n >= sizeof path is treated
  // as failure. PANEL_EMULATOR is not consulted: the command is the executable alone.
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) throw Error("cannot find panelhost's own executable");
  return {std::string(path, n)};
}

// Every word, argv[0] included, is quoted and joined with spaces: {"C:\p.exe", "run x"} becomes
// "C:\p.exe" "run x". Standard input is a NUL handle opened inheritable.
ChildProcess ChildProcess::Start(const Spec& spec) {
  if (spec.argv.empty()) throw Error("no program to start");
  std::string line;
  for (const std::string& word : spec.argv) {
    if (!line.empty()) line += ' ';
    line += Quote(word);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = spec.output != kNoDescriptor ? spec.output : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = spec.errors != kNoDescriptor ? spec.errors : GetStdHandle(STD_ERROR_HANDLE);
  std::vector<HANDLE> handed(spec.pass.begin(), spec.pass.end());
  handed.insert(handed.end(), {startup.hStdOutput, startup.hStdError});
  std::string passed;
  for (Descriptor d : spec.pass) {
    if (!passed.empty()) passed += ',';
    passed += std::to_string(reinterpret_cast<std::uintptr_t>(d));
  }
  PROCESS_INFORMATION info{};
  BOOL started = FALSE;
  std::string why;
  {
    // Under the lock, the passed, output and error handles become inheritable and their values go
    // into this process's environment, which the child copies because no environment block is
    // given. Both are undone before unlocking, so a concurrent Start cannot hand this child's
    // handles to another.
    const std::lock_guard one(StartLock());
    for (HANDLE h : handed) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetEnvironmentVariableA(kPassedVariable, passed.c_str());
    const std::string folder = spec.folder.string();
    // Inheriting handles hands over every inheritable handle of this process, which is why
    // inheritance is switched on only inside the lock.
    started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    // The error text is captured here, before the reset calls that follow can change it.
    if (started == 0) why = LastError();
    SetEnvironmentVariableA(kPassedVariable, nullptr);
    for (HANDLE h : handed) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  CloseHandle(null);
  if (started == 0) throw Error(spec.argv[0] + ": cannot start it: " + why);
  // The thread handle is not needed. The process handle is kept in process_ until Wait closes it.
  CloseHandle(info.hThread);
  return ChildProcess(reinterpret_cast<Process>(info.hProcess));
}

void ChildProcess::Kill() {
  // Reads process_ atomically so it can run while another thread waits. The distinct exit code
  // lets Wait report kKillSignal; after Wait has stored kNone, Kill does nothing.
  if (const Process process = process_.load(); process != kNone)
    TerminateProcess(reinterpret_cast<HANDLE>(process), kKilledExitCode);
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  // When nothing runs, for example after an earlier Wait, a zeroed ChildEnd is returned, which
  // reads as a clean exit.
  if (!running()) return end;
  const auto process = reinterpret_cast<HANDLE>(process_.load());
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(process, &created, &exited, &kernel, &user) != 0) {
    double seconds = childrenSeconds.load();
    while (!childrenSeconds.compare_exchange_weak(seconds, seconds + Seconds(kernel, user))) {
    }
  }
  // process_ is cleared before the handle is closed, so a later Kill sees kNone.
  process_.store(kNone);
  CloseHandle(process);
  // A code SignalOf maps keeps the exception too: EXCEPTION_ACCESS_VIOLATION gives SIGSEGV with
  // that code. Any other code becomes exitStatus, and codes above INT_MAX turn negative in the
  // cast.
  if (code == kKilledExitCode) {
    end.signal = kKillSignal;
  } else if (const int signal = SignalOf(code); signal != 0) {
    end.signal = signal;
    end.exception = code;
  } else {
    end.exitStatus = static_cast<int>(code);
  }
  return end;
}

}  // namespace panelhost

#endif

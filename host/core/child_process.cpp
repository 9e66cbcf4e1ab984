/*
 * Starts, watches and ends panelhost's child processes on POSIX, and moves data to and from them.
 * Start spawns a program with stdin from /dev/null and the given descriptors renumbered from 3.
 * Fork runs a function in a copy of a single-threaded process. ChildProcess owns one process id in
 * an atomic: a move hands it over, and both the destructor and move-assignment over a running
 * child kill and reap it. Pipes, non-blocking writes, time-limited reads and memfd-backed
 * SharedMemory carry data between parent and child. ChildEnd holds how a child ended, and Cause
 * names it.
 */
#include "host/core/child_process.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/core/error.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;
#endif

namespace panelhost {

// Crash and stop signals get their names; any other number reads "signal N". kKillSignal is tied
// to SIGKILL on POSIX by the static_assert further down.
std::string SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGTERM:
      return "SIGTERM";
#if !defined(_WIN32)
    case SIGBUS:
      return "SIGBUS";
    case SIGTRAP:
      return "SIGTRAP";
#endif
    case kKillSignal:
      return "SIGKILL";
    default:
      return "signal " + std::to_string(signal);
  }
}

std::string ChildEnd::Cause() const {
#if defined(_WIN32)
  char code[16];
  // The exception code is written as eight hex digits and added only when it is not 0.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(exception));
  std::string cause = SignalName(signal);
  if (exception != 0) {
    cause += ", exception ";
    cause += code;
  }
  return cause;
#else
  // The name followed by the C library's own description of the signal.
  return SignalName(signal) + ", " + strsignal(signal);
#endif
}

#if !defined(_WIN32)

// Negative descriptors are ignored, so an unused -1 slot can be passed in without a check.
void CloseDescriptor(Descriptor d) {
  if (d >= 0) ::close(d);
}

Pipe MakePipe() {
  int fds[2];
  // Both ends are close-on-exec so they do not leak into spawned programs. Start's dup2 copies do
  // not carry that flag, so only the descriptors passed on purpose survive the exec.
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw Error(std::string("cannot make a pipe: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

// Matches Start's placement: spec.pass[i] lands at descriptor 3 + i in the child.
Descriptor PassedDescriptor(int index) { return 3 + index; }

// Loops over partial writes and retries EINTR. Returns false on any other error or a zero-byte
// write.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Monotonic, so clock changes do not affect it. It wraps after about 49.7 days, and callers
// subtract with unsigned arithmetic, as ReadToEnd does, so elapsed times stay right across the
// wrap.
std::uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

bool WriteWithoutWaiting(Descriptor fd, std::string_view data) {
  // A write of up to PIPE_BUF bytes is whole or nothing, and a pipe that
  // polls writable has room for it.
  if (data.size() > PIPE_BUF) return false;
  pollfd p{fd, POLLOUT, 0};
  // poll with a zero timeout never blocks; a full or closed pipe returns false at once.
  if (poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT) == 0) return false;
  return WriteAll(fd, data);
}

// Returns 0 both at end of file and on an error other than EINTR, so callers cannot tell the two
// apart.
std::size_t ReadSome(Descriptor fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

bool Readable(Descriptor fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  // Also true when poll reports a hang-up or error on fd; the next ReadSome then returns 0.
  return poll(&p, 1, waitMs) > 0;
}

namespace {

double CpuSeconds(int who) {
  rusage r{};
  getrusage(who, &r);
  // User and system time are summed. For RUSAGE_CHILDREN, only children already reaped by wait are
  // counted.
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace

double OwnCpuSeconds() { return CpuSeconds(RUSAGE_SELF); }
double ChildrenCpuSeconds() { return CpuSeconds(RUSAGE_CHILDREN); }

// Returns false only when limitMs passes before end of file. End of file, a read error, or a poll
// error other than EINTR all return true. poll waits in slices of at most 1 s; with limitMs 2500
// that is 1000, 1000, then 500 ms.
bool ReadToEnd(int fd, std::uint32_t limitMs, std::string& out) {
  const std::uint32_t begun = NowMs();
  for (;;) {
    const std::uint32_t spent = NowMs() - begun;
    if (spent >= limitMs) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(limitMs - spent, 1000)));
    if (ready < 0 && errno != EINTR) return true;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// ---------------------------------------------------------------- shared memory

SharedMemory::SharedMemory(std::size_t size) : size_(size) {
  // An anonymous memory file of the given size. A child gets the same memory by mapping this
  // descriptor, for example through Inherit.
  fd_ = memfd_create("panelhost-shared", MFD_CLOEXEC);
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    throw Error(std::string("cannot make memory to share with a child process: ") +
                std::strerror(error));
  }
  // MAP_SHARED makes writes here visible to any other mapping of the same file, including a
  // child's.
  data_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (data_ == MAP_FAILED) {
    const int error = errno;
    ::close(fd_);
    throw Error(std::string("cannot map memory to share with a child process: ") +
                std::strerror(error));
  }
}

// Maps a descriptor the child was handed and takes ownership of it. The destructor unmaps the
// memory and closes fd.
SharedMemory SharedMemory::Inherit(int fd, std::size_t size) {
  SharedMemory m;
  m.data_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m.data_ == MAP_FAILED) {
    // Reset so the failed object's destructor does not unmap MAP_FAILED.
    m.data_ = nullptr;
    throw Error("descriptor " + std::to_string(fd) +
                ": not memory shared by the parent: " + std::strerror(errno));
  }
  m.size_ = size;
  m.fd_ = fd;
  return m;
}

SharedMemory::~SharedMemory() {
  if (data_ != nullptr) munmap(data_, size_);
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with null data and -1 fd, so its destructor does nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(other.size_),
      fd_(std::exchange(other.fd_, -1)) {}

// ---------------------------------------------------------------- processes

namespace {

// The threads /proc lists for this process; -1 when it cannot tell.
int CountThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int threads = 0;
  // Entries starting with a dot are skipped, so "." and ".." are not counted as threads.
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  closedir(tasks);
  return threads;
}

// The threads a process of ours has before it starts any: 1, but under
// qemu-i386 user-mode emulation the emulator's own threads are listed too.
const int kThreadsAtStart = CountThreads();

}  // namespace

bool MultiThreaded() {
  const int now = CountThreads();
  // Treated as multithreaded when the count cannot be read, so Fork refuses rather than forking
  // blind.
  return now < 0 || kThreadsAtStart < 0 || now > kThreadsAtStart;
}

std::vector<std::string> SelfCommand() {
  std::vector<std::string> command;
  // A non-empty PANEL_EMULATOR is put first, so re-running panelhost goes through the same
  // emulator.
  if (const char* emulator = std::getenv("PANEL_EMULATOR"); emulator != nullptr && *emulator)
    command.emplace_back(emulator);
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot find panelhost's own executable: " + ec.message());
  command.push_back(self.string());
  return command;
}

ChildProcess ChildProcess::Start(const Spec& spec) {
  if (spec.argv.empty()) throw Error("no program to start");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin is /dev/null; stdout and stderr are replaced only when output or errors are
  // 0 or above.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (spec.output >= 0) posix_spawn_file_actions_adddup2(&actions, spec.output, 1);
  if (spec.errors >= 0) posix_spawn_file_actions_adddup2(&actions, spec.errors, 2);
  // Each descriptor to its place from 3 on, through a copy above them all,
  // so that one that already has a low number is not overwritten before it
  // is moved.
  int high = 3 + static_cast<int>(spec.pass.size());
  // For example, with pass {5, 3}: high = max(5, 6, 4) = 6. 5 is copied to 6 and 3 to 7, then 6 to
  // 3 and 7 to 4. A direct dup2(5, 3) would have lost 3 before it moved to 4.
  for (int fd : spec.pass) high = std::max(high, fd + 1);
  for (std::size_t i = 0; i < spec.pass.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, spec.pass[i], high + static_cast<int>(i));
  int next = 3;
  for (std::size_t i = 0; i < spec.pass.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, high + static_cast<int>(i), next++);
  // Closes everything from the first free number up, including the high copies, so the child keeps
  // only 0 to 2 and the passed descriptors.
  posix_spawn_file_actions_addclosefrom_np(&actions, next);
  if (!spec.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.folder.c_str());
  std::vector<char*> argv;
  for (const std::string& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // argv[0] is used as a path, without a PATH search.
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, so that number is what is
  // printed.
  if (started != 0) throw Error(spec.argv[0] + ": cannot start it: " + std::strerror(started));
  return ChildProcess(static_cast<Process>(pid));
}

ChildProcess ChildProcess::Fork(const std::function<int()>& body) {
  // Only the calling thread survives fork, so locks held by other threads would stay locked
  // forever in the child.
  if (MultiThreaded())
    throw Error("a forked child needs a process of one thread, and this one has more");
  // Flushed first so text buffered before the fork is not written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) throw Error(std::string("cannot start a child process: ") + std::strerror(errno));
  if (pid == 0) {
    const int status = body();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors of the parent's copied state;
    // fflush(nullptr) first saves the body's own output.
    _exit(status);
  }
  return ChildProcess(pid);
}

#endif

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(other.process_.exchange(kNone)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // A child already owned here is killed and reaped before being replaced, so it is never left
    // unreaped.
    if (running()) {
      Kill();
      Wait();
    }
    process_ = other.process_.exchange(kNone);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (running()) {
    Kill();
    Wait();
  }
}

#if !defined(_WIN32)

static_assert(SIGKILL == kKillSignal);

void ChildProcess::Kill() {
  // Only sends SIGKILL; Wait must still reap the child.
  if (const auto pid = static_cast<pid_t>(process_.load()); pid > 0) ::kill(pid, SIGKILL);
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  if (!running()) return end;
  int status = 0;
  // Retries waitpid when a signal interrupts it.
  while (waitpid(static_cast<pid_t>(process_.load()), &status, 0) < 0 && errno == EINTR) {
  }
  // Cleared at once, so running() turns false and a later Kill cannot signal a reused process id.
  process_.store(kNone);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else {
    // -1 when the child neither exited nor was killed by a signal.
    end.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return end;
}

#endif

}  // namespace panelhost

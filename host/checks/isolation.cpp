#include "host/checks/isolation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace panelhost {

namespace {

// In a child process this lies in memory shared with the parent.
CallNote* g_note = nullptr;

void Copy(char* to, std::size_t size, const std::string& from) {
  const std::size_t n = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// A fresh empty working folder for one check.
class WorkFolder {
 public:
  WorkFolder() {
    static std::mt19937 random(
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code ec;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path(ec) /
              ("panelhost_check_" + std::to_string(random()));
      if (std::filesystem::create_directory(path_, ec)) return;
    }
    path_.clear();
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) {
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(path_, ec);
    }
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

Finding Problem(const std::string& check, const std::string& message) {
  return {check, Outcome::kFail, "", "", "", message};
}

#if !defined(_WIN32)

// ---------------------------------------------------------------- the pipe

// Findings cross the pipe as "F" and six length-prefixed fields; "E" ends.
void PutField(std::string& out, const std::string& s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

std::string Encode(const Finding& f) {
  std::string out = "F";
  PutField(out, f.check);
  PutField(out, std::to_string(static_cast<int>(f.outcome)));
  PutField(out, f.gauge);
  PutField(out, f.record);
  PutField(out, f.field);
  PutField(out, f.message);
  return out;
}

void WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool GetField(const std::string& in, std::size_t& at, std::string& out) {
  const std::size_t colon = in.find(':', at);
  if (colon == std::string::npos) return false;
  std::size_t length = 0;
  for (std::size_t i = at; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    length = length * 10 + static_cast<std::size_t>(in[i] - '0');
  }
  if (colon + 1 + length > in.size()) return false;
  out = in.substr(colon + 1, length);
  at = colon + 1 + length;
  return true;
}

// Passes on every whole finding received; true when the end mark came.
bool Decode(const std::string& received, const Sink& sink) {
  std::size_t at = 0;
  while (at < received.size()) {
    if (received[at] == 'E') return true;
    if (received[at] != 'F') return false;
    ++at;
    std::string fields[6];
    bool ok = true;
    for (std::string& field : fields) ok = ok && GetField(received, at, field);
    if (!ok) return false;
    const int outcome = std::atoi(fields[1].c_str());
    sink({fields[0], static_cast<Outcome>(std::clamp(outcome, 0, 4)), fields[2], fields[3],
          fields[4], fields[5]});
  }
  return false;
}

// ---------------------------------------------------------------- the child

std::string SignalName(int signal) {
  const char* description = strsignal(signal);
  switch (signal) {
    case SIGSEGV:
      return std::string("SIGSEGV (") + description + ")";
    case SIGBUS:
      return std::string("SIGBUS (") + description + ")";
    case SIGFPE:
      return std::string("SIGFPE (") + description + ")";
    case SIGILL:
      return std::string("SIGILL (") + description + ")";
    case SIGABRT:
      return std::string("SIGABRT (") + description + ")";
    default:
      return "signal " + std::to_string(signal) + " (" + description + ")";
  }
}

// How a child that did not finish cleanly ended.
std::string HowItEnded(int status, bool timedOut, int timeoutSeconds) {
  if (timedOut) {
    return "did not finish within " + std::to_string(timeoutSeconds) +
           " s and was stopped (a hang?)";
  }
  if (WIFSIGNALED(status)) return "crashed with " + SignalName(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "stopped with exit status " + std::to_string(WEXITSTATUS(status)) +
           " (a sanitizer report or an abort; see the error output)";
  }
  return "stopped before it finished";
}

// The child's side: runs the body in the working folder, writes its findings
// and the end mark, and exits without running the parent's exit handlers.
[[noreturn]] void RunChild(int out, CallNote* note, const std::filesystem::path& folder,
                           const Body& body) {
  g_note = note;
  if (chdir(folder.c_str()) != 0) _exit(3);
  body([&](const Finding& f) { WriteAll(out, Encode(f)); });
  WriteAll(out, "E");
  close(out);
  _exit(0);
}

// Reads what the child writes until it closes the pipe or the time is up;
// false when the time ran out.
bool Receive(int in, int timeoutSeconds, std::string& received) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{in, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return true;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

// The parent's side: collects the child's findings and turns a child that
// dies, stops early or outlives the time limit into a crash finding.
void Await(pid_t pid, int in, const CallNote& note, const std::string& check,
           const StrictOptions& options, const Sink& sink) {
  std::string received;
  const bool timedOut = !Receive(in, options.timeoutSeconds, received);
  close(in);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool finished = Decode(received, sink);
  const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (finished && exitedCleanly) return;
  const std::string call = note.call;
  sink({check, Outcome::kCrash, note.gauge, note.record, note.field,
        "the check " + HowItEnded(status, timedOut, options.timeoutSeconds) +
            (call.empty() ? std::string() : " during " + call)});
}

// Runs the body in a child process and passes its findings on.
void Isolated(const std::string& check, const StrictOptions& options, const Body& body,
              const Sink& sink) {
  void* shared =
      mmap(nullptr, sizeof(CallNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    sink(Problem(check, "cannot map memory for the check's process"));
    return;
  }
  auto* note = static_cast<CallNote*>(shared);
  std::memset(note, 0, sizeof *note);
  int fds[2];
  if (pipe(fds) != 0) {
    munmap(shared, sizeof(CallNote));
    sink(Problem(check, "cannot make a pipe for the check's process"));
    return;
  }
  WorkFolder folder;
  if (folder.path().empty()) {
    munmap(shared, sizeof(CallNote));
    close(fds[0]);
    close(fds[1]);
    sink(Problem(check, "cannot make a working folder for the check"));
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    munmap(shared, sizeof(CallNote));
    sink(Problem(check, "cannot start the check's process"));
    return;
  }
  if (pid == 0) {
    close(fds[0]);
    RunChild(fds[1], note, folder.path(), body);
  }
  close(fds[1]);
  Await(pid, fds[0], *note, check, options, sink);
  munmap(shared, sizeof(CallNote));
}

#endif

// Runs the body in this process: from a fresh working folder, without
// protection from a crash.
void InProcess(const std::string& check, const Body& body, const Sink& sink) {
  WorkFolder folder;
  std::error_code ec;
  const std::filesystem::path previous = std::filesystem::current_path(ec);
  if (!folder.path().empty()) std::filesystem::current_path(folder.path(), ec);
  if (folder.path().empty() || ec) {
    sink(Problem(check, "cannot make a working folder for the check"));
    return;
  }
  CallNote note{};
  g_note = &note;
  try {
    body(sink);
  } catch (const std::exception& e) {
    sink(Problem(check, std::string("the check stopped: ") + e.what()));
  }
  g_note = nullptr;
  std::filesystem::current_path(previous, ec);
}

}  // namespace

void Note(const std::string& gaugeName, const std::string& record, const std::string& field,
          const std::string& call) {
  if (g_note == nullptr) return;
  Copy(g_note->gauge, sizeof g_note->gauge, gaugeName);
  Copy(g_note->record, sizeof g_note->record, record);
  Copy(g_note->field, sizeof g_note->field, field);
  Copy(g_note->call, sizeof g_note->call, call);
}

const CallNote* CurrentNote() { return g_note; }

void RunBody(const std::string& check, const StrictOptions& options, const Body& body,
             const Sink& sink) {
#if !defined(_WIN32)
  if (options.isolate) {
    Isolated(check, options, body, sink);
    return;
  }
#else
  (void)options;  // no fork: every check runs in this process
#endif
  InProcess(check, body, sink);
}

}  // namespace panelhost

#include "host/checks/isolation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/core/child_process.h"
#include "host/core/error.h"
#include "host/core/fields.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <optional>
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

// What crosses the pipe: each finding behind a 1, then a 2 at the end.
constexpr std::uint32_t kFindingMark = 1;
constexpr std::uint32_t kEndMark = 2;

std::string Encode(const Finding& f) {
  fields::Writer w;
  w.U8(kFindingMark);
  w.Text(f.check);
  w.U8(static_cast<std::uint32_t>(f.outcome));
  w.Text(f.gauge);
  w.Text(f.record);
  w.Text(f.field);
  w.Text(f.message);
  return w.Take();
}

std::string EndMark() {
  fields::Writer w;
  w.U8(kEndMark);
  return w.Take();
}

// Passes on every whole finding received; true when the end mark came (a
// child that died in the middle of writing leaves neither).
bool Decode(const std::string& received, const Sink& sink) {
  fields::Reader r(received, "the check's findings");
  try {
    while (!r.AtEnd()) {
      const std::uint32_t mark = r.U8();
      if (mark == kEndMark) return r.AtEnd();
      if (mark != kFindingMark) return false;
      Finding f;
      f.check = r.Text();
      f.outcome = static_cast<Outcome>(std::min<std::uint32_t>(r.U8(), 4));
      f.gauge = r.Text();
      f.record = r.Text();
      f.field = r.Text();
      f.message = r.Text();
      sink(f);
    }
  } catch (const WireError&) {
    // Cut short: what came whole was passed on.
  }
  return false;
}

// ---------------------------------------------------------------- the child

// "SIGSEGV (Segmentation fault)".
std::string SignalText(int signal) { return SignalName(signal) + " (" + strsignal(signal) + ")"; }

// How a child that did not finish cleanly ended.
std::string HowItEnded(const ChildEnd& end, bool timedOut, int timeoutSeconds) {
  if (timedOut) {
    return "did not finish within " + std::to_string(timeoutSeconds) +
           " s and was stopped (a hang?)";
  }
  if (end.signal != 0) return "crashed with " + SignalText(end.signal);
  if (end.exitStatus != 0) {
    return "stopped with exit status " + std::to_string(end.exitStatus) +
           " (a sanitizer report or an abort; see the error output)";
  }
  return "stopped before it finished";
}

// The child's side: runs the body in the working folder, writes its findings
// and the end mark; its status is the child's exit status.
int RunChild(int out, CallNote* note, const std::filesystem::path& folder, const Body& body) {
  g_note = note;
  if (chdir(folder.c_str()) != 0) return 3;
  body([&](const Finding& f) { WriteAll(out, Encode(f)); });
  WriteAll(out, EndMark());
  close(out);
  return 0;
}

// Runs the body in a child process and passes its findings on; a child that
// dies, stops early or outlives the time limit becomes a crash finding.
void Isolated(const std::string& check, const StrictOptions& options, const Body& body,
              const Sink& sink) {
  std::optional<SharedMemory> shared;
  try {
    shared.emplace(sizeof(CallNote));
  } catch (const Error&) {
    sink(Problem(check, "cannot map memory for the check's process"));
    return;
  }
  auto* note = static_cast<CallNote*>(shared->data());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    sink(Problem(check, "cannot make a pipe for the check's process"));
    return;
  }
  WorkFolder folder;
  if (folder.path().empty()) {
    close(fds[0]);
    close(fds[1]);
    sink(Problem(check, "cannot make a working folder for the check"));
    return;
  }
  std::optional<ChildProcess> child;
  try {
    child.emplace(ChildProcess::Fork([&] {
      close(fds[0]);
      return RunChild(fds[1], note, folder.path(), body);
    }));
  } catch (const Error&) {
    close(fds[0]);
    close(fds[1]);
    sink(Problem(check, "cannot start the check's process"));
    return;
  }
  close(fds[1]);
  std::string received;
  const bool timedOut =
      !ReadToEnd(fds[0], static_cast<std::uint32_t>(options.timeoutSeconds) * 1000u, received);
  close(fds[0]);
  if (timedOut) child->Kill();
  const ChildEnd end = child->Wait();
  const bool finished = Decode(received, sink);
  if (finished && end.Clean()) return;
  const std::string call = note->call;
  sink({check, Outcome::kCrash, note->gauge, note->record, note->field,
        "the check " + HowItEnded(end, timedOut, options.timeoutSeconds) +
            (call.empty() ? std::string() : " during " + call)});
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

#include "diag/subprocess_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/interrupt_posix.h"
#include "diag/quote.h"
#include "diag/text.h"

extern char** environ;

namespace diag {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A ping left printing for minutes must not take the memory with it: past
// this much the capture keeps draining the pipe but stores nothing more.
constexpr size_t kMaxCapture = size_t{16} << 20;

std::string signalText(int sig) {
  const char* text = sigdescr_np(sig);
  if (text == nullptr) return "signal " + std::to_string(sig);
  return AsciiLower(text);
}

// A regular file that this process may execute: an execute bit meant for
// another user or group does not count, so the search goes on as a shell's
// does. access() asks for the real user, which is ours (the program is not
// set-user-ID), and unlike faccessat with AT_EACCESS it needs no system call
// that older container sandboxes refuse.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The file that |name| starts: |name| itself when it holds a '/', else the
// first PATH directory with an executable regular file of that name (an
// empty entry is the working directory).
std::optional<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string_view dirs = env != nullptr ? env : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{}
                                           : dirs.substr(colon + 1);
    std::string candidate(dir.empty() ? "." : dir);
    candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// Our own environment with LC_ALL=C, so that every command prints the
// untranslated output the parsers read (a translated ping writes "tempo=").
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::optional<Error> exitError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + signalText(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return Error{text};
  }
  return Error{"unexpected wait status " + std::to_string(status)};
}

// Milliseconds from now until |until| for poll(), rounded up so that a wait
// never ends just before the deadline, and held within an int.
int pollMillis(Clock::time_point until) {
  const auto left = until - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<milliseconds>(left).count();
  return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

// Starts the child. A full process table (EAGAIN: the user's process limit,
// or the container's) usually empties again within moments, as other
// measurements end, so the start is retried until the deadline or an
// interrupt.
int spawnChild(pid_t* pid, const std::string& path,
               const posix_spawn_file_actions_t* actions,
               const posix_spawnattr_t* attr, char* const argv[],
               char* const envp[], Clock::time_point until) {
  milliseconds pause(5);
  for (;;) {
    const int err = posix_spawn(pid, path.c_str(), actions, attr, argv, envp);
    if (err != EAGAIN || Interrupted() || Clock::now() + pause >= until) {
      return err;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(200));
  }
}

// How a wait for the child ended.
enum class Wait { kEnded, kDeadline, kInterrupted };

// Reads the pipe until its end, the deadline or an interrupt.
Wait drain(int fd, std::string* capture, Clock::time_point until) {
  char buf[65536];
  for (;;) {
    // A negative descriptor (no interrupt armed) is passed over by poll.
    pollfd p[2] = {{fd, POLLIN, 0}, {InterruptDescriptor(), POLLIN, 0}};
    const int ready = poll(p, 2, pollMillis(until));
    if (Interrupted()) return Wait::kInterrupted;
    if (ready < 0 && errno != EINTR) return Wait::kEnded;  // nothing to read
    if (ready <= 0) {
      if (Clock::now() >= until) return Wait::kDeadline;
      continue;
    }
    if (p[0].revents == 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Wait::kEnded;
    const size_t room = kMaxCapture - capture->size();
    capture->append(buf, std::min(static_cast<size_t>(n), room));
  }
}

// Waits for the child's exit, without reaping it, until the deadline or
// an interrupt. The child has closed its output, so it is ending; short
// naps keep this cheap without a thread or a process descriptor.
Wait awaitExit(pid_t pid, Clock::time_point until,
               std::optional<Error>* waitError) {
  milliseconds nap(1);
  for (;;) {
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(pid), &info,
                         WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) return Wait::kEnded;
    if (r < 0 && errno != EINTR) {
      *waitError = Error{"wait: " + ErrnoText(errno)};
      return Wait::kEnded;
    }
    if (Interrupted()) return Wait::kInterrupted;
    const auto now = Clock::now();
    if (now >= until) return Wait::kDeadline;
    std::this_thread::sleep_for(std::min<Clock::duration>(nap, until - now));
    nap = std::min(nap * 2, milliseconds(50));
  }
}

}  // namespace

CommandResult runCommand(const std::string& name,
                         const std::vector<std::string>& args,
                         std::chrono::nanoseconds deadline) {
  const auto until = Clock::now() + std::min(deadline, kLongestDeadline);
  const auto interrupted = [] {
    return CommandResult{"", Error{T("err.cut")}, CommandState::kInterrupted};
  };
  // After an interrupt no new measurement starts.
  if (Interrupted()) return interrupted();

  std::optional<std::string> path = lookPath(name);
  if (!path) {
    return {
        "",
        Error{"exec: " + Quote(name) + ": executable file not found in $PATH"},
        CommandState::kNotFound};
  }
  const auto startError = [&](int err) {
    return CommandResult{"",
                         Error{"fork/exec " + *path + ": " + ErrnoText(err)},
                         CommandState::kNotStarted};
  };

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return startError(errno);

  // The child gets /dev/null as stdin and the pipe's one write end as both
  // stdout and stderr, so the capture keeps the order of its writes.
  // Everything above 2 is closed in the child: ours are close-on-exec
  // anyway, but descriptors this program inherited without that flag would
  // otherwise pass on to every ping. Where the kernel lacks close_range,
  // glibc closes them one by one from /proc/self/fd.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A clean signal state: nothing blocked, nothing ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argvText{name};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argvText);
  std::vector<std::string> envText = childEnvironment();
  std::vector<char*> envp = pointers(envText);

  pid_t pid = 0;
  const int err =
      spawnChild(&pid, *path, &actions, &attr, argv.data(), envp.data(), until);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return startError(err);
  }

  // This thread alone reaps the child, and kills it only before that: the
  // number still names our child (or its zombie), never a process that
  // inherited it. A second interrupt may kill it from the signal handler,
  // so the child leaves the handler's table before it is reaped.
  const size_t slot = RegisterChild(pid);
  CommandResult result;
  Wait wait = drain(fds[0], &result.output, until);
  close(fds[0]);
  if (wait == Wait::kEnded) wait = awaitExit(pid, until, &result.error);
  if (wait != Wait::kEnded) kill(pid, SIGKILL);
  UnregisterChild(slot);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command that the interrupt overtook is cut short however it ended
  // (a terminal's Ctrl-C reaches it too): the echoes it did not wait for
  // are not lost echoes. What a killed command printed is not its answer.
  if (wait == Wait::kInterrupted || Interrupted()) return interrupted();
  if (wait == Wait::kDeadline) {
    return {"", Error{T("err.timeout")}, CommandState::kTimedOut};
  }
  if (!result.error) result.error = exitError(status);
  return result;
}

}  // namespace diag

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
    return Error{ErrorOp::kExitStatus, "", 0, WEXITSTATUS(status)};
  }
  if (WIFSIGNALED(status)) {
    return Error{ErrorOp::kSignal, "", 0, WTERMSIG(status),
                 WCOREDUMP(status) != 0};
  }
  return Error{ErrorOp::kWaitStatus, "", 0, status};
}

// The time a command has, on a clock that leaves out the time this program
// stood still. CLOCK_MONOTONIC leaves out a suspended machine but counts a
// stopped process (Ctrl-Z, SIGSTOP), and a command is not late because we
// were stopped: every wait is short, and a wait that took much longer than
// it asked for stood still for the difference, which moves the deadline on.
class Deadline {
 public:
  explicit Deadline(std::chrono::nanoseconds span)
      : until_(Clock::now() + std::min(span, kLongestDeadline)) {}

  bool passed() const { return Clock::now() >= until_; }

  // The next wait: up to the deadline, never longer than kStep.
  milliseconds step() const {
    const auto left = until_ - Clock::now();
    if (left <= Clock::duration::zero()) return milliseconds(0);
    return std::min(std::chrono::ceil<milliseconds>(left), kStep);
  }

  // Called after a wait that began at |began| and asked for |asked|.
  void waited(Clock::time_point began, Clock::duration asked) {
    const auto took = Clock::now() - began;
    if (took > asked + kStall) until_ += took - asked;
  }

  Clock::time_point until() const { return until_; }

 private:
  static constexpr milliseconds kStep{250};
  // Beyond what a busy machine delays a wake-up by.
  static constexpr milliseconds kStall{500};
  Clock::time_point until_;
};

// Starts the child and takes its slot in the second signal's table. A full
// process table (EAGAIN: the user's process limit, or the container's) usually
// empties again within moments, as other measurements end, so the start is
// retried until the deadline or an interrupt.
int spawnChild(pid_t* pid, const std::string& path,
               const posix_spawn_file_actions_t* actions,
               const posix_spawnattr_t* attr, char* const argv[],
               char* const envp[], Clock::time_point until, size_t* slot) {
  milliseconds pause(5);
  for (;;) {
    int err = 0;
    {
      // The child is in the second signal's table from the moment it
      // exists: the slot is taken first, and this thread takes neither
      // signal until the slot names the child.
      BlockInterrupts blocked;
      *slot = ReserveChild();
      err = posix_spawn(pid, path.c_str(), actions, attr, argv, envp);
      if (err == 0) {
        SetChild(*slot, *pid);
      } else {
        UnregisterChild(*slot);
        *slot = kNoSlot;
      }
    }
    if (err != EAGAIN || Interrupted() || Clock::now() + pause >= until) {
      return err;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(200));
  }
}

// How a wait for the child ended.
enum class Wait { kEnded, kDeadline, kInterrupted, kEnough };

// Reads the pipe until its end, the deadline, an interrupt, or until
// |enough| says the output holds what the caller needs.
Wait drain(int fd, std::string* capture, Deadline* deadline,
           const OutputCheck& enough) {
  char buf[65536];
  for (;;) {
    // A negative descriptor (no interrupt armed) is passed over by poll.
    pollfd p[2] = {{fd, POLLIN, 0}, {InterruptDescriptor(), POLLIN, 0}};
    const milliseconds asked = deadline->step();
    const auto began = Clock::now();
    const int ready = poll(p, 2, static_cast<int>(asked.count()));
    deadline->waited(began, asked);
    if (Interrupted()) return Wait::kInterrupted;
    if (ready < 0 && errno != EINTR) return Wait::kEnded;  // nothing to read
    if (ready <= 0) {
      if (deadline->passed()) return Wait::kDeadline;
      continue;
    }
    if (p[0].revents == 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Wait::kEnded;
    const size_t room = kMaxCapture - capture->size();
    capture->append(buf, std::min(static_cast<size_t>(n), room));
    if (enough && enough(*capture)) return Wait::kEnough;
  }
}

// Waits for the child's exit, without reaping it, until the deadline or
// an interrupt. The child has closed its output, so it is ending; short
// naps keep this cheap without a thread or a process descriptor.
Wait awaitExit(pid_t pid, Deadline* deadline, std::optional<Error>* waitError) {
  milliseconds nap(1);
  for (;;) {
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(pid), &info,
                         WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) return Wait::kEnded;
    if (r < 0 && errno != EINTR) {
      *waitError = Error{ErrorOp::kWait, "", errno};
      return Wait::kEnded;
    }
    if (Interrupted()) return Wait::kInterrupted;
    if (deadline->passed()) return Wait::kDeadline;
    const milliseconds asked = std::min(nap, deadline->step());
    const auto began = Clock::now();
    std::this_thread::sleep_for(asked);
    deadline->waited(began, asked);
    nap = std::min(nap * 2, milliseconds(50));
  }
}

// The signals a child starts with at their default action: all of them,
// except SIGINT and SIGTERM while this program ignores them. Whoever made
// the program deaf to them (nohup, a script's background job) meant its
// commands too; and when the program handles them, its handler ends its
// children itself.
sigset_t childDefaults() {
  sigset_t defaults;
  sigfillset(&defaults);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
      sigdelset(&defaults, sig);
    }
  }
  return defaults;
}

}  // namespace

CommandResult runCommand(const std::string& name,
                         const std::vector<std::string>& args,
                         std::chrono::nanoseconds span,
                         const OutputCheck& enough) {
  Deadline deadline(span);
  const auto interrupted = [] {
    return CommandResult{"", Error{ErrorOp::kInterrupted},
                         CommandState::kInterrupted};
  };
  // After an interrupt no new measurement starts.
  if (Interrupted()) return interrupted();

  std::optional<std::string> path = lookPath(name);
  if (!path) {
    return {"", Error{ErrorOp::kNotFound, name}, CommandState::kNotFound};
  }
  const auto startError = [&](int err) {
    return CommandResult{"", Error{ErrorOp::kStart, *path, err},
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
  // Nothing blocked, and the default action for every signal but those
  // childDefaults keeps ignored. The child leads a process group of its
  // own: a Ctrl-C at the terminal reaches this program alone, which decides
  // when its commands stop, and the group ends with everything the command
  // started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  const sigset_t defaults = childDefaults();
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argvText{name};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argvText);
  std::vector<std::string> envText = childEnvironment();
  std::vector<char*> envp = pointers(envText);

  pid_t pid = 0;
  size_t slot = kNoSlot;
  const int err = spawnChild(&pid, *path, &actions, &attr, argv.data(),
                             envp.data(), deadline.until(), &slot);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return startError(err);
  }

  // This thread alone reaps the child, and kills its group only before
  // that: until the reap the child's number, which is also its group's,
  // names our child (or its zombie), never a process that inherited it. A
  // second interrupt may kill it from the signal handler, so the child
  // leaves the handler's table before it is reaped.
  CommandResult result;
  Wait wait = drain(fds[0], &result.Output, &deadline, enough);
  close(fds[0]);
  if (wait == Wait::kEnded) wait = awaitExit(pid, &deadline, &result.Failure);
  // Whatever the command left running in its group (a wrapper's own
  // child) ends with it.
  kill(-pid, SIGKILL);
  if (wait != Wait::kEnded) kill(pid, SIGKILL);
  UnregisterChild(slot);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // What a killed command printed is not its answer. A command that ended
  // by itself keeps its output, even when an interrupt came meanwhile: the
  // interrupt never reaches it, so it ran its course.
  if (wait == Wait::kInterrupted) return interrupted();
  if (wait == Wait::kDeadline) {
    return {"", Error{ErrorOp::kTimedOut}, CommandState::kTimedOut};
  }
  // Stopped because its output already said what was needed: that output
  // is the answer, however the kill ended the command.
  if (wait == Wait::kEnough) {
    result.State = CommandState::kStopped;
    return result;
  }
  if (!result.Failure) result.Failure = exitError(status);
  if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.ExitStatus = -1;
    result.Signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace diag

// Running one system command under a deadline: the only code that starts a
// process. The command's standard output and standard error come back as
// one capture; a command that outlives its deadline is killed and reaped.
#ifndef DIAG_SUBPROCESS_POSIX_H_
#define DIAG_SUBPROCESS_POSIX_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/error.h"

namespace diag {

// How a command ended, for callers that must tell a missing tool from a
// tool that ran and failed.
enum class CommandState {
  kExited,       // it ran and ended by itself (any status, any signal)
  kNotFound,     // no executable file of that name on PATH
  kNotStarted,   // found, but the system refused to start it
  kTimedOut,     // killed at the deadline
  kInterrupted,  // cut short, or never started, by an interrupt
  kStopped,      // ended by the caller once its output said enough
};

// Asked after each piece of output with everything captured so far: true
// when the caller has what it needs, and the command can end.
using OutputCheck = std::function<bool(std::string_view output)>;

// The longest deadline a command gets: far beyond the life of any command,
// and short enough that adding it to the clock cannot overflow.
inline constexpr std::chrono::nanoseconds kLongestDeadline =
    std::chrono::hours(24 * 365 * 100);

struct CommandResult {
  std::string Output;            // stdout and stderr, in write order
  std::optional<Error> Failure;  // none after a clean exit with status 0
  CommandState State = CommandState::kExited;
  // kExited: the status it exited with, or the signal that ended it (then
  // ExitStatus is -1).
  int ExitStatus = 0;
  int Signal = 0;
};

// Runs |name| (looked up in PATH unless it holds a '/') with |args|, no
// shell, stdin from /dev/null, LC_ALL=C in the environment, as the leader of
// a process group of its own. The calling thread waits for the output and
// the exit itself: no other thread is needed, so a tight process limit
// leaves room for the child. The deadline counts only the time this program
// runs (a stop with Ctrl-Z or SIGSTOP does not count). At the deadline the
// child's group is killed and the child reaped, and the call returns empty
// output and kTimedOut. Once the run is interrupted, a running child's
// group is killed and the child reaped at once, no new one starts, and the
// call returns empty output and kInterrupted. A command that ends by
// itself takes whatever it left in its group with it. When |enough| says
// so, the child's group is killed and reaped at once, and the call returns
// the output so far and kStopped.
CommandResult runCommand(const std::string& name,
                         const std::vector<std::string>& args,
                         std::chrono::nanoseconds deadline,
                         const OutputCheck& enough = {});

}  // namespace diag

#endif  // DIAG_SUBPROCESS_POSIX_H_

// A failure of one of the program's own operations, carried as a value:
// which operation, on what, and the number the system gave for it (an
// errno, an exit status, a signal). Nothing decides on its words: they are
// made where reports and console lines are made (ErrorText).
#ifndef DIAG_ERROR_H_
#define DIAG_ERROR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace diag {

enum class ErrorOp {
  kNotFound,     // a command not on the search path (Subject: its name)
  kStart,        // a command that could not be started (Subject: its path)
  kExitStatus,   // a command that exited with a Status other than 0
  kSignal,       // a command ended by the signal Status
  kWaitStatus,   // a wait Status that is neither an exit nor a signal
  kWait,         // waiting for a command failed
  kTimedOut,     // a command killed at its deadline
  kInterrupted,  // the run's interrupt stopped a command
  kOpen,         // the file operations on the file Subject
  kChmod,
  kWrite,
  kClose,
  kRename,
  kUnsupportedValue,  // a number the JSON document cannot hold (Subject)
  kRecorded,          // a failure read back from a record (Subject: its words)
};

struct Error {
  ErrorOp Op = ErrorOp::kRecorded;
  std::string Subject = "";
  int Errno = 0;       // the system's reason, where it gave one
  int64_t Status = 0;  // the exit status, the signal or the wait status
  bool CoreDumped = false;
};

// The words of a failure, as the reports keep them and the console shows
// them: the system's own terms, in English in every language, as a command
// line tool prints them ("exit status 2", "open /r/a.txt: permission
// denied").
std::string ErrorText(const Error& error);

// The failure whose ErrorText is |text|, as a report or a record keeps it;
// none when |text| is not such words (a command's own output, say).
std::optional<Error> ParseErrorText(std::string_view text);

// The system's description of an errno value or a signal, in lower case:
// "no such file or directory", "killed".
std::string ErrnoText(int err);
std::string SignalText(int sig);

// The errno whose ErrnoText is |text|; 0 for none.
int ErrnoOf(std::string_view text);

}  // namespace diag

#endif  // DIAG_ERROR_H_

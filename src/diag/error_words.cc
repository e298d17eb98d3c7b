/*
 * Chooses the catalogue sentence for a failure, or falls back to the system's English terms.
 * Stored text enters at SystemWording, which parses it and passes the failure to ErrorWording;
 * that in turn asks ErrnoWording for the reason to put inside its sentence.
 */
#include "diag/error_words.h"

#include <cerrno>

#include "diag/wording.h"

namespace diag {
namespace {

constexpr struct {
  int err;
  const char* key;
} kErrnoRows[] = {
    {ENOENT, "errno.enoent"},
    {EACCES, "errno.eacces"},
    {EPERM, "errno.eperm"},
    {ENOTDIR, "errno.enotdir"},
    {EISDIR, "errno.eisdir"},
    {ENOSPC, "errno.enospc"},
    {EROFS, "errno.erofs"},
    {ENETUNREACH, "errno.enetunreach"},
    {EHOSTUNREACH, "errno.ehostunreach"},
};

}  // namespace

Wording ErrnoWording(int err) {
  for (const auto& row : kErrnoRows) {
    if (row.err == err) return Say(row.key);
  }
  return ErrnoText(err);
}

Wording ErrorWording(const Error& e) {
  switch (e.Op) {
    case ErrorOp::kNotFound:
      return Say("err.sys.notfound", e.Subject);
    case ErrorOp::kExitStatus:
      return Say("err.sys.exit", e.Status);
    case ErrorOp::kTimedOut:
      return Say("err.timeout");
    case ErrorOp::kStart:
    case ErrorOp::kOpen:
    case ErrorOp::kChmod:
    case ErrorOp::kWrite:
    case ErrorOp::kClose:
    case ErrorOp::kRename:
      // The operation is dropped: "rename /r/a.txt: permission denied" keeps only the path and the
      // reason.
      return Say("err.sys.file", e.Subject, ErrnoWording(e.Errno));
    case ErrorOp::kRecorded:
      // This calls back into ErrorWording at most once more, because ParseErrorText never yields
      // kRecorded.
      return SystemWording(e.Subject);
    case ErrorOp::kSignal:
    case ErrorOp::kWaitStatus:
    case ErrorOp::kWait:
    case ErrorOp::kInterrupted:
    case ErrorOp::kUnsupportedValue:
      break;
  }
  return ErrorText(e);
}

Wording SystemWording(const std::string& terms) {
  if (const std::optional<Error> e = ParseErrorText(terms)) {
    return ErrorWording(*e);
  }
  // Catches a bare reason with no operation before it, such as "network is unreachable".
  if (const int err = ErrnoOf(terms)) return ErrnoWording(err);
  return terms;
}

}  // namespace diag

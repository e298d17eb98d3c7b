#include "diag/error.h"

#include <string.h>

#include <string>

#include "diag/quote.h"
#include "diag/text.h"

namespace diag {
namespace {

// "open /r/a.txt: no such file or directory".
std::string onFile(const char* op, const Error& e) {
  return std::string(op) + " " + e.Subject + ": " + ErrnoText(e.Errno);
}

}  // namespace

std::string ErrnoText(int err) {
  const char* text = strerrordesc_np(err);
  if (text == nullptr) return "errno " + std::to_string(err);
  return AsciiLower(text);
}

std::string SignalText(int sig) {
  const char* text = sigdescr_np(sig);
  if (text == nullptr) return "signal " + std::to_string(sig);
  return AsciiLower(text);
}

std::string ErrorText(const Error& e) {
  switch (e.Op) {
    case ErrorOp::kNotFound:
      return "exec: " + Quote(e.Subject) +
             ": executable file not found in $PATH";
    case ErrorOp::kStart:
      return "fork/exec " + e.Subject + ": " + ErrnoText(e.Errno);
    case ErrorOp::kExitStatus:
      return "exit status " + std::to_string(e.Status);
    case ErrorOp::kSignal:
      return "signal: " + SignalText(static_cast<int>(e.Status)) +
             (e.CoreDumped ? " (core dumped)" : "");
    case ErrorOp::kWaitStatus:
      return "unexpected wait status " + std::to_string(e.Status);
    case ErrorOp::kWait:
      return "wait: " + ErrnoText(e.Errno);
    case ErrorOp::kTimedOut:
      return "timed out";
    case ErrorOp::kInterrupted:
      return "interrupted";
    case ErrorOp::kOpen:
      return onFile("open", e);
    case ErrorOp::kChmod:
      return onFile("chmod", e);
    case ErrorOp::kWrite:
      return onFile("write", e);
    case ErrorOp::kClose:
      return onFile("close", e);
    case ErrorOp::kRename:
      return onFile("rename", e);
    case ErrorOp::kUnsupportedValue:
      return "json: unsupported value: " + e.Subject;
    case ErrorOp::kRecorded:
      return e.Subject;
  }
  return e.Subject;
}

}  // namespace diag

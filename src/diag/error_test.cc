#include "diag/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace diag {
namespace {

bool operator==(const Error& a, const Error& b) {
  return a.Op == b.Op && a.Subject == b.Subject && a.Errno == b.Errno &&
         a.Status == b.Status && a.CoreDumped == b.CoreDumped;
}

// What a report or a record keeps of a failure is its system terms; read
// back they are the failure again, so that it is told in any language as
// the run told it. Words that are no such terms are none.
TEST(ParseErrorText, TheTermsOfAFailureAreTheFailureAgain) {
  const Error failures[] = {
      {ErrorOp::kNotFound, "traceroute"},
      {ErrorOp::kStart, "/usr/bin/ping", EACCES},
      {ErrorOp::kExitStatus, "", 0, 2},
      {ErrorOp::kWaitStatus, "", 0, 1407},
      {ErrorOp::kWait, "", ECHILD},
      {ErrorOp::kTimedOut},
      {ErrorOp::kInterrupted},
      {ErrorOp::kOpen, "/r/a.txt", ENOTDIR},
      {ErrorOp::kChmod, "/r/a.txt", EPERM},
      {ErrorOp::kWrite, "/r/a: b.txt", ENOSPC},
      {ErrorOp::kClose, "/r/a.txt", EIO},
      {ErrorOp::kRename, "/r/a.txt", EROFS},
      {ErrorOp::kOpen, "/r/a.txt", 4000},  // an errno with no description
  };
  for (const Error& e : failures) {
    const std::string terms = ErrorText(e);
    const std::optional<Error> back = ParseErrorText(terms);
    ASSERT_TRUE(back) << terms;
    EXPECT_TRUE(*back == e) << terms << " read back as " << ErrorText(*back);
  }
  for (const char* words :
       {"", "ping: socket: Operation not permitted", "exit status two",
        "open /r/a.txt", "open /r/a.txt: not a thing a system says",
        "exec: \"a\\tb\": executable file not found in $PATH"}) {
    EXPECT_FALSE(ParseErrorText(words)) << words;
  }
}

}  // namespace
}  // namespace diag

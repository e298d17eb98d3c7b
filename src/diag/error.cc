/*
 * Turns an Error into its fixed English text and reads such text back into an Error. ErrorText
 * picks the layout by Op and takes the system's reason from ErrnoText or SignalText.
 * ParseErrorText tries the layouts one after another and rebuilds Subject, Errno or Status from
 * what follows the matching prefix. Both directions must agree on every prefix and on lower case,
 * so wording changed in one has to change in the other.
 */
#include "diag/error.h"

#include <string.h>

#include <charconv>
#include <string>

#include "diag/quote.h"
#include "diag/text.h"

namespace diag {
namespace {

// "open /r/a.txt: no such file or directory".
std::string onFile(const char* op, const Error& e) {
  return std::string(op) + " " + e.Subject + ": " + ErrnoText(e.Errno);
}

// The file operations' words, as onFile writes them, and fork/exec's.
constexpr struct {
  ErrorOp op;
  std::string_view word;
} kFileOps[] = {{ErrorOp::kOpen, "open"},     {ErrorOp::kChmod, "chmod"},
                {ErrorOp::kWrite, "write"},   {ErrorOp::kClose, "close"},
                {ErrorOp::kRename, "rename"}, {ErrorOp::kStart, "fork/exec"}};

// |text| without |prefix|, or none when it does not start with it.
std::optional<std::string_view> after(std::string_view text,
                                      std::string_view prefix) {
  // The result is a view into |text|, not into |prefix|, so a caller may pass a temporary prefix
  // but must keep |text| alive.
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// A whole decimal number, or none.
std::optional<int64_t> number(std::string_view s) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses trailing characters: from_chars alone would read "2x" as 2.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return v;
}

// An errno as ErrnoText writes it, known or "errno N"; 0 for none.
int errnoIn(std::string_view text) {
  if (const auto n = after(text, "errno ")) {
    const auto v = number(*n);
    // 0 is the "none" value here, so a written "errno 0", a negative number or one of 4096 and
    // above is refused rather than returned. "errno 4000" gives 4000.
    return v && *v > 0 && *v < 4096 ? static_cast<int>(*v) : 0;
  }
  return ErrnoOf(text);
}

}  // namespace

int ErrnoOf(std::string_view text) {
  // Starts at 1 because 0 describes success, not a failure.
  for (int e = 1; e < 134; ++e) {
    const char* known = strerrordesc_np(e);
    // Numbers without a description give null and are skipped. The description is lowered exactly
    // as ErrnoText does it, so |text| must already be in lower case to match.
    if (known != nullptr && AsciiLower(known) == text) return e;
  }
  return 0;
}

std::string ErrnoText(int err) {
  // strerrordesc_np gives the untranslated description whatever the locale, which is what lets
  // ErrnoOf find the number again.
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
  // Reached only when Op holds a value outside the enumerators, since each of them returns above.
  return e.Subject;
}

std::optional<Error> ParseErrorText(std::string_view text) {
  if (const auto n = after(text, "exit status ")) {
    if (const auto v = number(*n))
      return Error{ErrorOp::kExitStatus, "", 0, *v};
    // Once a prefix has matched, a bad remainder ends the search: "exit status two" is no failure
    // text.
    return std::nullopt;
  }
  if (const auto n = after(text, "unexpected wait status ")) {
    if (const auto v = number(*n))
      return Error{ErrorOp::kWaitStatus, "", 0, *v};
    return std::nullopt;
  }
  if (text == "timed out") return Error{ErrorOp::kTimedOut};
  if (text == "interrupted") return Error{ErrorOp::kInterrupted};
  if (const auto n = after(text, "wait: ")) {
    if (const int e = errnoIn(*n)) return Error{ErrorOp::kWait, "", e};
    return std::nullopt;
  }
  if (const auto n = after(text, "exec: ")) {
    // A name Quote leaves as it is: between its quotes, nothing escaped.
    constexpr std::string_view kTail = ": executable file not found in $PATH";
    if (!n->ends_with(kTail)) return std::nullopt;
    const std::string_view quoted = n->substr(0, n->size() - kTail.size());
    // The length test comes first because size() - 2 would wrap around on a shorter text. Quoting
    // the inner part again and comparing proves that nothing in it was escaped, so it can be taken
    // as the name unchanged.
    if (quoted.size() < 2 ||
        Quote(quoted.substr(1, quoted.size() - 2)) != quoted) {
      return std::nullopt;
    }
    return Error{ErrorOp::kNotFound,
                 std::string(quoted.substr(1, quoted.size() - 2))};
  }
  // "open PATH: REASON": the path may hold ": ", the system's reason never.
  for (const auto& f : kFileOps) {
    const std::string prefix = std::string(f.word) + " ";
    const auto n = after(text, prefix);
    if (!n) continue;
    // Searching from the right keeps a ": " inside the path: "write /r/a: b.txt: no space left on
    // device" splits into "/r/a: b.txt" and the reason.
    const size_t colon = n->rfind(": ");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const int e = errnoIn(n->substr(colon + 2));
    // Without a known reason the line may be some command's own output that merely begins with
    // "open ", so it is not taken for a failure.
    if (e == 0) return std::nullopt;
    return Error{f.op, std::string(n->substr(0, colon)), e};
  }
  return std::nullopt;
}

}  // namespace diag

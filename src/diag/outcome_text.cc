/*
 * Turns the Outcome of a Ping or a Path into display text by picking a message key for T and
 * handing over the stored Error where the message takes a detail. Codes that a switch leaves with
 * break share the general "err.failed" text after it.
 */
#include "diag/outcome_text.h"

#include "diag/i18n.h"

namespace diag {

std::string PingErrorText(const Ping& p) {
  switch (p.Outcome) {
    case Outcome::kMeasured:
      // A network's refusal in ping's own words, else whether any echo came
      // back.
      if (!p.Error.empty()) return p.Error;
      return p.Measured() && p.Received == 0 ? T("err.noreply") : "";
    case Outcome::kCut:
      return T("err.cut");
    case Outcome::kTimedOut:
      return T("err.timeout");
    case Outcome::kToolMissing:
    case Outcome::kNotStarted:
      return T("err.nostart", p.Error);
    case Outcome::kNotAllowed:
      return T("err.tcp.local", p.Error);
    case Outcome::kNoHops:
    case Outcome::kToolFailed:
    case Outcome::kFailed:
    case Outcome::kNoPing:
    case Outcome::kPingBlocked:
      break;
  }
  return T("err.failed", p.Error);
}

std::string PathErrorText(const Path& p) {
  switch (p.Outcome) {
    case Outcome::kMeasured:
      return "";
    case Outcome::kCut:
      return T("err.cut");
    case Outcome::kTimedOut:
      // The timeout words themselves serve as the detail here, so p.Error stays out of the text.
      return T("err.notrace", T("err.timeout"));
    case Outcome::kToolMissing:
    case Outcome::kNotStarted:
      return T("err.notrace", p.Error);
    case Outcome::kToolFailed:
      // A tool can fail without leaving a word, and then a key that takes no detail is used.
      return p.Error.empty() ? T("err.notrace2") : T("err.notrace", p.Error);
    case Outcome::kNoHops:
      return T("err.nohops");
    case Outcome::kNoPing:
      return T("err.noping.path");
    case Outcome::kPingBlocked:
      return "";  // its hops show; the path's notes say why unmeasured
    case Outcome::kFailed:
    case Outcome::kNotAllowed:
      break;
  }
  return T("err.failed", p.Error);
}

}  // namespace diag

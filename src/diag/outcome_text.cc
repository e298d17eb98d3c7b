/*
 * Two switches turn an Outcome into a Wording, and the Text functions pass that same Wording
 * through Tell, so both forms stay in step. Outcomes that leave a switch by break end at the
 * err.failed line after it. Neither switch has a default label, so a compiler's switch warning can
 * point out an Outcome added later.
 */
#include "diag/outcome_text.h"

#include "diag/error_words.h"
#include "diag/wording.h"

namespace diag {

Wording PingErrorWording(const Ping& p) {
  switch (p.Outcome) {
    case Outcome::kMeasured:
      // A network's refusal in ping's own words, else whether any echo came
      // back.
      if (!p.Error.empty()) return p.Error;
      // Partial loss is no error here: 1 reply out of 4 echoes gives an empty text.
      if (p.Measured() && p.Received == 0) return Say("err.noreply");
      return "";
    case Outcome::kCut:
      return Say("err.cut");
    case Outcome::kTimedOut:
      return Say("err.timeout");
    case Outcome::kToolMissing:
    case Outcome::kNotStarted:
      return Say("err.nostart", SystemWording(p.Error));
    case Outcome::kNotAllowed:
      return Say("err.tcp.local", SystemWording(p.Error));
    case Outcome::kNoRoute:
      return Say("err.noroute");
    case Outcome::kNoHops:
    // PingHostWith puts PingComplaint's words in Error for this outcome, and err.failed below
    // quotes them.
    case Outcome::kToolFailed:
    case Outcome::kFailed:
    case Outcome::kNoPing:
    case Outcome::kPingBlocked:
      break;
  }
  return Say("err.failed", SystemWording(p.Error));
}

Wording PathErrorWording(const Path& p) {
  switch (p.Outcome) {
    case Outcome::kMeasured:
      return "";
    case Outcome::kCut:
      return Say("err.cut");
    case Outcome::kTimedOut:
      return Say("err.notrace", Say("err.timeout"));
    case Outcome::kToolMissing:
    case Outcome::kNotStarted:
      return Say("err.notrace", SystemWording(p.Error));
    case Outcome::kToolFailed:
      // Without an error text err.notrace would have no reason to quote, so this key takes no
      // argument.
      if (p.Error.empty()) return Say("err.notrace2");
      return Say("err.notrace", SystemWording(p.Error));
    case Outcome::kNoHops:
      return Say("err.nohops");
    case Outcome::kNoPing:
      return Say("err.noping.path");
    case Outcome::kPingBlocked:
      return "";  // its hops show; the path's notes say why unmeasured
    case Outcome::kNoRoute:
      return Say("err.noroute");
    case Outcome::kFailed:
    case Outcome::kNotAllowed:
      break;
  }
  return Say("err.failed", SystemWording(p.Error));
}

std::string PingErrorText(const Ping& p) { return Tell(PingErrorWording(p)); }

std::string PathErrorText(const Path& p) { return Tell(PathErrorWording(p)); }

}  // namespace diag

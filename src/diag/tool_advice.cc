#include "diag/tool_advice.h"

#include "diag/error_words.h"
#include "diag/wording.h"

namespace diag {

PingAdvice PingAdviceFor(const PingProblem& problem, bool tcpInstead) {
  // The causes come in two forms: "..., so nothing was measured" and, where
  // TCP handshakes measure instead, the bare cause and the line that says
  // so.
  const std::string form = tcpInstead ? "tool.noping." : "tool.ping.";
  PingAdvice a;
  switch (problem.Fault) {
    case PingFault::kMissing:
      a.Cause = Say(form + "missing");
      a.Fix = Say("tool.ping.install");
      break;
    case PingFault::kNotStarted:
      a.Cause = Say(form + "start", SystemWording(problem.Detail));
      a.Fix = Say("tool.ping.install");
      break;
    case PingFault::kNotPermitted:
      a.Cause = Say(form + "denied", SystemWording(problem.Detail));
      a.Fix = Say(problem.AsRoot ? "tool.ping.root" : "tool.ping.allow");
      break;
    case PingFault::kTimedOut:
      a.Cause = Say(form + "failed", Say("err.timeout"));
      a.Fix = Say("tool.ping.broken");
      break;
    case PingFault::kFailed:
      a.Cause = Say(form + "failed", SystemWording(problem.Detail));
      a.Fix = Say("tool.ping.broken");
      break;
  }
  if (tcpInstead) a.Cause = JoinWording({a.Cause, Say("tool.noping.tcp")}, " ");
  return a;
}

}  // namespace diag

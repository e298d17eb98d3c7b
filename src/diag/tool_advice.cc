#include "diag/tool_advice.h"

#include "diag/i18n.h"

namespace diag {

PingAdvice PingAdviceFor(const PingProblem& problem, bool tcpInstead) {
  // The causes come in two forms: "..., so nothing was measured" and, where
  // TCP handshakes measure instead, the bare cause and the line that says
  // so.
  const std::string form = tcpInstead ? "tool.noping." : "tool.ping.";
  PingAdvice a;
  switch (problem.Fault) {
    case PingFault::kMissing:
      a.Cause = T(form + "missing");
      a.Fix = T("tool.ping.install");
      break;
    case PingFault::kNotStarted:
      a.Cause = T(form + "start", problem.Detail);
      a.Fix = T("tool.ping.install");
      break;
    case PingFault::kNotPermitted:
      a.Cause = T(form + "denied", problem.Detail);
      a.Fix = T(problem.AsRoot ? "tool.ping.root" : "tool.ping.allow");
      break;
    case PingFault::kTimedOut:
      a.Cause = T(form + "failed", T("err.timeout"));
      a.Fix = T("tool.ping.broken");
      break;
    case PingFault::kFailed:
      a.Cause = T(form + "failed", problem.Detail);
      a.Fix = T("tool.ping.broken");
      break;
  }
  if (tcpInstead) a.Cause += " " + T("tool.noping.tcp");
  return a;
}

}  // namespace diag

// What to tell a customer whose ping cannot measure on this machine: why,
// and what would let it. The console says it before measuring, and a
// report measured without ping says it again.
#ifndef DIAG_TOOL_ADVICE_H_
#define DIAG_TOOL_ADVICE_H_

#include <string>

#include "diag/report.h"

namespace diag {

struct PingAdvice {
  Wording Cause;  // why ping cannot measure
  Wording Fix;    // what to do; root is never told to run as root
};

// The advice for |problem|, told where it is shown. |tcpInstead|: the run
// measures with TCP handshakes instead, and the cause says so; otherwise
// it says that nothing was measured.
PingAdvice PingAdviceFor(const PingProblem& problem, bool tcpInstead);

}  // namespace diag

#endif  // DIAG_TOOL_ADVICE_H_

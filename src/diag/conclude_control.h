// The control group's block of the assessment: whether this machine's own
// connection loses packets (or queues), judged on the three resolvers
// together.
#ifndef DIAG_CONCLUDE_CONTROL_H_
#define DIAG_CONCLUDE_CONTROL_H_

#include <vector>

#include "diag/conclusion.h"
#include "diag/report.h"

namespace diag {

// True when the control group lost packets: each resolver did, or every
// one lost echoes and their sum is more than chance gives.
bool ControlLossy(const std::vector<Result>& control, bool pingBlocked);

// The control group's item: lossy (CRITICAL), this machine's connection
// queueing (facts.localQueueing), or healthy. Sets facts.controlNamed when
// the item is the lossy one, which names every resolver with what it lost.
void ConcludeControl(Report& report, RunFacts& facts,
                     std::vector<Conclusion>& out);

}  // namespace diag

#endif  // DIAG_CONCLUDE_CONTROL_H_

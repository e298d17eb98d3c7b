// The blocks of the assessment that say how the run measured, so that no
// other item's figure is misread: an interrupted run, a run without ping, a
// network that blocks ping, addresses that only TCP reached or nothing did.
#ifndef DIAG_CONCLUDE_METHOD_H_
#define DIAG_CONCLUDE_METHOD_H_

#include <vector>

#include "diag/conclusion.h"
#include "diag/report.h"

namespace diag {

// An interrupted run opens with how much it measured.
void ConcludeInterruption(Report& report, RunFacts& facts,
                          std::vector<Conclusion>& out);

// A run that could not use ping opens with why and what to do.
void ConcludeNoPing(Report& report, RunFacts& facts,
                    std::vector<Conclusion>& out);

// On a network that blocks ping: that every figure comes from TCP.
void ConcludePingBlocked(Report& report, RunFacts& facts,
                         std::vector<Conclusion>& out);

// On a network that blocks ping: the addresses that answered nothing.
void ConcludeUnmeasurable(Report& report, RunFacts& facts,
                          std::vector<Conclusion>& out);

// Where ping works: the addresses that lost every ping but answered TCP.
void ConcludePingFiltered(Report& report, RunFacts& facts,
                          std::vector<Conclusion>& out);

// Where ping works: the addresses ping could not measure that TCP did.
void ConcludePingFailed(Report& report, RunFacts& facts,
                        std::vector<Conclusion>& out);

}  // namespace diag

#endif  // DIAG_CONCLUDE_METHOD_H_

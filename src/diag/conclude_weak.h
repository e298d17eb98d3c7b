// The block of the assessment for losses too small to call: addresses and
// hops that lost a few echoes, said at INFO so that neither "loss" nor "no
// loss" is claimed for them.
#ifndef DIAG_CONCLUDE_WEAK_H_
#define DIAG_CONCLUDE_WEAK_H_

#include <vector>

#include "diag/conclusion.h"
#include "diag/report.h"

namespace diag {

// One INFO item naming every such address and hop; none without any.
void ConcludeTooLittle(Report& report, RunFacts& facts,
                       std::vector<Conclusion>& out);

}  // namespace diag

#endif  // DIAG_CONCLUDE_WEAK_H_

// The datacenter sites' block of the assessment: loss towards one site,
// both or none, the two sites being measured at the same moment; and the
// addresses whose reply TTL varied.
#ifndef DIAG_CONCLUDE_SITES_H_
#define DIAG_CONCLUDE_SITES_H_

#include <vector>

#include "diag/conclusion.h"
#include "diag/report.h"

namespace diag {

// The item of the sites' loss: one site lossy (the other measured clean
// proves the path), both, or none.
void ConcludeSites(Report& report, RunFacts& facts,
                   std::vector<Conclusion>& out);

// A WARNING for each datacenter address whose reply TTL varied.
void ConcludeTTL(Report& report, RunFacts& facts, std::vector<Conclusion>& out);

}  // namespace diag

#endif  // DIAG_CONCLUDE_SITES_H_

// The paths' block of the assessment: for each path that names a suspect
// segment, where its loss begins and what the hops around it say, with the
// hops that only ration their ping replies named so that nobody quotes
// them as evidence.
#ifndef DIAG_CONCLUDE_PATHS_H_
#define DIAG_CONCLUDE_PATHS_H_

#include <vector>

#include "diag/conclusion.h"
#include "diag/report.h"

namespace diag {

// An item for each measured path with a culprit: CRITICAL at a hop, or a
// WARNING for loss that shows only at the target, past the trace.
void ConcludePaths(Report& report, RunFacts& facts,
                   std::vector<Conclusion>& out);

}  // namespace diag

#endif  // DIAG_CONCLUDE_PATHS_H_

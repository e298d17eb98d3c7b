// The analysis self-test: fixed fixtures through the analysis engine, the
// statistics and the catalogue, without touching the network.
#ifndef DIAG_SELFTEST_H_
#define DIAG_SELFTEST_H_

#include <optional>
#include <ostream>

#include "diag/format.h"
#include "diag/report.h"

namespace diag {

// Prints one line per check to |out|; returns 0 when all passed, else 1.
// Restores the detected language at the end.
int RunSelfTest(std::ostream& out);

// %v of an optional culprit: &{Hop IP Previous LossPct Segment} or <nil>,
// as the checks print what they got.
RecordRef CulpritRef(const std::optional<Culprit>& c);

}  // namespace diag

#endif  // DIAG_SELFTEST_H_

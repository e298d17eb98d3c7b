#include "diag/analyze.h"

#include "diag/i18n.h"

namespace diag {

Classification ClassifyHops(const std::vector<Hop>&) { return {}; }
void Conclude(Report& report) { report.OverallState = "OK"; }

}  // namespace diag

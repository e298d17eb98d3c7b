// The two fixed target tables: the public resolvers of the control group,
// and the provider's datacenter addresses, which are deployment values
// chosen when the program is built.
#ifndef DIAG_TARGETS_H_
#define DIAG_TARGETS_H_

#include <vector>

#include "diag/report.h"

namespace diag {

// Cloudflare, Google and Quad9, measured with half the packets.
const std::vector<Target>& controlTargets();

// The six datacenter addresses in deployment order: four in Orlando, two in
// Miami, each traced in phase 3.
const std::vector<Target>& datacenterTargets();

// How much slower, in ms, one datacenter site may answer than the other
// before a run says so: a deployment value like the addresses.
double ExpectedSiteDifferenceMs();

}  // namespace diag

#endif  // DIAG_TARGETS_H_

// What a run says where this machine itself had no route: its ping, its
// TCP connection or its trace ended at once with the system's "network is
// unreachable" before anything was sent. Nothing was lost then; nothing
// could be sent.
#ifndef DIAG_CONCLUDE_ROUTE_H_
#define DIAG_CONCLUDE_ROUTE_H_

#include <optional>
#include <vector>

#include "diag/report.h"

namespace diag {

// True when nothing measured |r|'s address and its ping, its handshakes or
// a trace towards it (in |paths|) found no route from this machine.
bool NoRouteTo(const Result& r, const std::vector<Path>& paths);

// The CRITICAL item of a machine with no route to any address, the
// control group's and the datacenters' alike; none otherwise.
std::optional<Conclusion> NoRouteAnywhere(const Report& report);

// The WARNING item that names the addresses this machine has no route to,
// where it has a route to others; none when there is no such address.
std::optional<Conclusion> NoRouteToSome(const Report& report);

}  // namespace diag

#endif  // DIAG_CONCLUDE_ROUTE_H_

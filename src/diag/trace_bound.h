// How far a trace has to look before silence means the end: the target's
// distance, read from the TTL its echo replies arrived with. A router that
// sends no time-exceeded makes a silent hop, and a backbone may hide a
// dozen of them in a row; the target that answers past them is already
// known to be that far away.
#ifndef DIAG_TRACE_BOUND_H_
#define DIAG_TRACE_BOUND_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diag/report.h"

namespace diag {

// A trace gives up after this many silent hops in a row: past them, a
// router that still answered would be one that ignores every probe before
// it, and waiting for the maximum hop count costs seconds per path where a
// firewall swallows the probes.
inline constexpr int64_t kSilentHopsToStop = 5;

// The way back may be longer than the way there: a target whose replies
// crossed N routers is looked for up to this many hops further.
inline constexpr int64_t kReturnPathMargin = 3;

// The routers a reply that arrived with |ttl| crossed on its way back: the
// sender's initial TTL, the smallest of 64, 128 and 255 at or above |ttl|,
// minus |ttl|. None for a TTL of 0 or below, or above 255.
std::optional<int64_t> HopsBackOf(int64_t ttl);

// The last hop that a trace towards the target that answered |direct|
// goes on through silence for: the target's own hop (the farthest its
// replies came from, plus one) and kReturnPathMargin more, at most
// |maxHops|. 0 when no reply told the distance.
int64_t TraceBoundOf(const Ping& direct, int64_t maxHops);

// Whether a trace whose hops so far are |hops| ("" for a silent one) has
// nothing more to give: its last kSilentHopsToStop hops are silent, and the
// last of them lies past |bound| (0: no bound known).
bool TraceGivesUp(const std::vector<std::string>& hops, int64_t bound);

// |hops| ended where the trace gave up: every hop that answered is kept,
// and the silent ones after the last of them up to where the trace gave
// up. Hops that arrived with the line that made it give up are not waited
// for; an answer among them still counts.
std::vector<std::string> UpToWhereItGaveUp(std::vector<std::string> hops,
                                           int64_t bound);

}  // namespace diag

#endif  // DIAG_TRACE_BOUND_H_

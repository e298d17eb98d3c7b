// The classification of a path's hops: what each hop shows (rate limit or
// real loss, latency steps, jitter) and where the suspect segment lies.
#ifndef DIAG_CLASSIFY_H_
#define DIAG_CLASSIFY_H_

#include <optional>
#include <vector>

#include "diag/report.h"

namespace diag {

struct Classification {
  std::vector<Finding> Findings;  // empty means absent
  std::optional<diag::Culprit> Culprit;
  bool ReachedDest = false;
  double LossAtDest = 0;
  // The trace reached the traced address: one of its hops is the target.
  bool TraceReachedTarget = false;
};

// Classifies the measured hops of one path, in path order. A hop counts as
// lossy only when its lost echoes are more than chance (evidence.h); a rise
// counts as the path's only when the later hops keep it (latency.h).
// |target|, when given, is the traced address's own ping: where no hop with
// data is the target (the trace stopped before it, or the target's own hop
// has no ping data), that ping stands for the end of the path, so the
// routers that answered are judged against what the target carried; loss
// it alone shows begins past the trace, or at the target's own hop when
// the trace reached it. |targetByTcp|: that series is the target's TCP
// handshakes, not its pings; |targetPingFailed|: its pings could not
// measure it (a fault of the measurement, not an answer of the network).
Classification ClassifyHops(const std::vector<Hop>& hops,
                            const Ping* target = nullptr,
                            bool targetByTcp = false,
                            bool targetPingFailed = false);

// Positions of the hops whose own echoes decide a rate-limit comparison
// that one lost echo more or fewer would turn the other way: a lossy hop
// against the lowest loss after it. Such hops deserve a longer look before
// ClassifyHops speaks.
std::vector<size_t> FragileHops(const std::vector<Hop>& hops,
                                const Ping* target = nullptr);

// The hop at which a trace reached the traced address |ip| (the last one
// that names it), or none: the trace reached its target however few hops
// it has, and whether or not the target's hop has ping data.
const Hop* TargetHopIn(const std::vector<Hop>& hops, const std::string& ip);
const Hop* TargetHopOf(const Path& path);

}  // namespace diag

#endif  // DIAG_CLASSIFY_H_

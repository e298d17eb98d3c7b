// The classification of a path's hops: what each hop shows (rate limit or
// real loss, latency steps, jitter) and where the suspect segment lies.
#ifndef DIAG_CLASSIFY_H_
#define DIAG_CLASSIFY_H_

#include <optional>
#include <vector>

#include "diag/report.h"

namespace diag {

// Finding type codes; stored in English in every language.
inline constexpr const char* kNoICMPReply = "NO_ICMP_REPLY";
inline constexpr const char* kICMPRateLimit = "ICMP_RATELIMIT";
inline constexpr const char* kRealLoss = "REAL_LOSS";
inline constexpr const char* kLatencyStep = "LATENCY_STEP";
// A rise in round trip at a router that the hops after it do not carry:
// the router is slow to answer pings, and traffic through it is not slowed.
inline constexpr const char* kICMPSlowReply = "ICMP_SLOW_REPLY";
inline constexpr const char* kJitter = "JITTER";

struct Classification {
  std::vector<Finding> Findings;  // empty means absent
  std::optional<diag::Culprit> Culprit;
  bool ReachedDest = false;
  double LossAtDest = 0;
  bool TraceReachedTarget = false;
};

// Classifies the measured hops of one path, in path order. A hop counts as
// lossy only when its lost echoes are more than chance (evidence.h); a rise
// counts as the path's only when the later hops keep it (latency.h).
// |target|, when given, is the traced address's own ping: when the trace
// stopped before the target, that ping stands for the end of the path, so
// the last router that answered is judged against what the target carried.
// |targetByTcp|: that series is the target's TCP handshakes, not its pings.
Classification ClassifyHops(const std::vector<Hop>& hops,
                            const Ping* target = nullptr,
                            bool targetByTcp = false);

// Positions of the hops whose own echoes decide a rate-limit comparison
// that one lost echo more or fewer would turn the other way: a lossy hop
// against the lowest loss after it. Such hops deserve a longer look before
// ClassifyHops speaks.
std::vector<size_t> FragileHops(const std::vector<Hop>& hops,
                                const Ping* target = nullptr);

// True when the last hop of |path| with ping data is the traced address.
bool ReachedTarget(const Path& path);

}  // namespace diag

#endif  // DIAG_CLASSIFY_H_

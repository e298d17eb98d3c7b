// The analysis: what each hop of a path shows (rate limit or real loss,
// latency steps, jitter) and the assessment of a whole run.
#ifndef DIAG_ANALYZE_H_
#define DIAG_ANALYZE_H_

#include <optional>
#include <vector>

#include "diag/diag.h"

namespace diag {

// Finding type codes; stored in English in every language.
inline constexpr const char* kNoICMPReply = "NO_ICMP_REPLY";
inline constexpr const char* kICMPRateLimit = "ICMP_RATELIMIT";
inline constexpr const char* kRealLoss = "REAL_LOSS";
inline constexpr const char* kLatencyStep = "LATENCY_STEP";
inline constexpr const char* kJitter = "JITTER";

struct Classification {
  std::vector<Finding> Findings;  // empty means absent
  std::optional<diag::Culprit> Culprit;
  bool ReachedDest = false;
  double LossAtDest = 0;
};

// Classifies the measured hops of one path, in path order.
Classification ClassifyHops(const std::vector<Hop>& hops);

// Appends the assessment items to report.Conclusions and sets OverallState.
// An interrupted report opens with an item that says so, and no item speaks
// for what the interruption kept from being measured.
void Conclude(Report& report);

}  // namespace diag

#endif  // DIAG_ANALYZE_H_

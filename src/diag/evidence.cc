#include "diag/evidence.h"

#include <algorithm>
#include <cmath>

namespace diag {
namespace {

// The quiet line that chance is measured against, and how rarely it may
// pass for a lossy one.
constexpr double kBackgroundRate = 0.005;
constexpr double kChance = 0.0002;
// Below this loss a series is clean whatever its count.
constexpr double kLossThresholdPct = 1.0;

}  // namespace

double ChanceOfLosing(int64_t lost, int64_t sent, double rate) {
  if (lost <= 0) return 1;
  if (lost > sent) return 0;
  const double n = static_cast<double>(sent);
  const double logP = std::log(rate), logQ = std::log1p(-rate);
  // The terms fall off quickly above the mean, so the sum starts at |lost|
  // and stops once a term no longer changes it.
  double sum = 0;
  for (int64_t i = lost; i <= sent; ++i) {
    const double k = static_cast<double>(i);
    const double term =
        std::exp(std::lgamma(n + 1) - std::lgamma(k + 1) -
                 std::lgamma(n - k + 1) + k * logP + (n - k) * logQ);
    sum += term;
    if (k > n * rate && term < sum * 1e-17) break;
  }
  return std::min(sum, 1.0);
}

LossEvidence JudgeLoss(int64_t lost, int64_t sent) {
  if (lost <= 0 || sent <= 0) return LossEvidence::kNone;
  const double pct =
      static_cast<double>(lost) * 100 / static_cast<double>(sent);
  if (pct >= kLossThresholdPct &&
      ChanceOfLosing(lost, sent, kBackgroundRate) < kChance) {
    return LossEvidence::kLossy;
  }
  return LossEvidence::kTooLittle;
}

bool NeedsConfirmation(int64_t lost, int64_t sent) {
  if (lost <= 0 || lost >= sent) return false;
  return JudgeLoss(lost - 1, sent) != LossEvidence::kLossy;
}

int64_t ConfirmationEchoes(int64_t sent) { return 2 * sent; }

int64_t EchoesBeyondChance(double rate) {
  const double r = std::max(rate, kBackgroundRate);
  // The chance that all n are lost is r^n. Worked out directly rather than
  // through ChanceOfLosing, whose lgamma writes a global: the probes call
  // this from their tasks, side by side.
  int64_t n = 3;
  while (n <= 64 && std::pow(r, static_cast<double>(n)) >= kChance) ++n;
  return n;
}

LossEvidence EvidenceOf(const Ping& p) {
  return JudgeLoss(p.Sent - p.Received, p.Sent);
}

LossEvidence EvidenceOf(const Hop& h) {
  return h.HasData ? JudgeLoss(h.Sent - h.Received, h.Sent)
                   : LossEvidence::kNone;
}

}  // namespace diag

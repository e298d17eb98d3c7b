/*
 * Turns series of round trips into judgements: whether a rise at a hop lasts, whether one site is
 * slower than another, and whether a path queues. Series are reduced to medians, quartiles or
 * fastest values, and the comparisons share one rank test, ChanceOfAbove. JudgeQueueing must run
 * before StraysMore, which reads the Distances it fills.
 */
#include "diag/latency.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace diag {
namespace {

// The value at |q| (0..1) of the sorted |v|, interpolated between the two
// nearest positions.
double quantileOfSorted(const std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  // For 10, 20, 30, 40 and q = 0.25 the position is 0.75, giving 10 + 10 * 0.75 = 17.5.
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(pos));
  // Keeps the upper index inside the vector when q is 1 or there is a single value.
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace

std::vector<double> RoundTrips(const std::vector<Sample>& samples) {
  std::vector<double> out;
  for (const Sample& s : samples) {
    if (s.OK) out.push_back(s.RTT);
  }
  return out;
}

// Takes a copy because it sorts; the caller's series keeps its order.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return quantileOfSorted(values, 0.5);
}

double Fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double MiddleHalf(std::vector<double> values) {
  if (values.size() < 2) return 0;
  std::sort(values.begin(), values.end());
  return quantileOfSorted(values, 0.75) - quantileOfSorted(values, 0.25);
}

Rise JudgeRise(const std::vector<double>& hop,
               const std::vector<std::vector<double>>& after) {
  Rise r;
  if (hop.empty()) return r;
  const double level = Fastest(hop);
  bool any = false;
  for (const std::vector<double>& s : after) {
    if (s.empty()) continue;
    const double m = Median(s);
    r.LowestAfterMs = any ? std::min(r.LowestAfterMs, m) : m;
    any = true;
    // With a fastest echo of 50 ms at the hop, a later series at 39 ends the rise, while one at
    // exactly 40 does not.
    if (Fastest(s) < level - kRiseToleranceFloorMs) r.Persists = false;
  }
  return r;
}

double ChanceOfAbove(const std::vector<double>& a, const std::vector<double>& b,
                     double shiftMs) {
  const size_t n = a.size(), m = b.size();
  // A chance of 1 is the answer for no evidence, so callers testing for a small chance find
  // nothing.
  if (n == 0 || m == 0) return 1;
  // Every echo with its side (true: |a|), sorted; equal values share the
  // mean of their ranks.
  std::vector<std::pair<double, bool>> all;
  all.reserve(n + m);
  for (double x : a) all.emplace_back(x - shiftMs, true);
  for (double y : b) all.emplace_back(y, false);
  std::sort(all.begin(), all.end(),
            [](const auto& l, const auto& r) { return l.first < r.first; });
  const double N = static_cast<double>(n + m);
  double rankSumA = 0, ties = 0;
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j].first == all[i].first) ++j;
    const double t = static_cast<double>(j - i);
    // Positions i to j - 1 hold ranks i + 1 to j; for i = 1 and j = 3 both values get 2.5.
    const double rank =
        (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
    for (size_t k = i; k < j; ++k) {
      if (all[k].second) rankSumA += rank;
    }
    ties += t * t * t - t;
    i = j;
  }
  const double nn = static_cast<double>(n), mm = static_cast<double>(m);
  // Takes off the smallest rank sum possible for |a|, so u runs from 0 to n * m, the latter when
  // all of |a| lies above |b|.
  const double u = rankSumA - nn * (nn + 1) / 2;
  const double mean = nn * mm / 2;
  const double variance = nn * mm / 12 * ((N + 1) - ties / (N * (N - 1)));
  // When all values are equal, ties is N^3 - N and the variance falls to zero, which would divide
  // by zero below.
  if (variance <= 0) return 1;
  // The half is the continuity correction: U moves in steps of one.
  const double z = (u - mean - 0.5) / std::sqrt(variance);
  return 0.5 * std::erfc(z / std::sqrt(2.0));
}

SiteComparison CompareRoundTrips(const std::vector<double>& slower,
                                 const std::vector<double>& faster,
                                 double expectedMs) {
  SiteComparison c;
  if (slower.empty() || faster.empty()) return c;
  c.SlowerMs = Median(slower);
  c.FasterMs = Median(faster);
  if (c.SlowerMs - c.FasterMs <= expectedMs) return c;
  // Checked only after the medians differ by enough, so short series with close medians stay
  // kSame.
  if (static_cast<int64_t>(slower.size()) < kMinEchoesToCompare ||
      static_cast<int64_t>(faster.size()) < kMinEchoesToCompare) {
    c.Verdict = SiteVerdict::kTooFew;
    return c;
  }
  c.Chance = ChanceOfAbove(slower, faster, expectedMs);
  if (c.Chance < kSlowerChance) c.Verdict = SiteVerdict::kSlower;
  return c;
}

Queueing JudgeQueueing(const std::vector<std::vector<double>>& series) {
  Queueing q;
  std::vector<double> deviations;
  for (const std::vector<double>& s : series) {
    // One echo tells nothing of a spread.
    if (s.size() < 2) continue;
    const double m = Median(s);
    for (double x : s) {
      // The signed deviations give the spread; the absolute ones are kept for StraysMore.
      deviations.push_back(x - m);
      q.Distances.push_back(std::abs(x - m));
    }
  }
  q.Echoes = static_cast<int64_t>(deviations.size());
  // The verdict stays kUnknown here, but Echoes and Distances are already filled.
  if (q.Echoes < kMinEchoesToSpread) return q;
  q.SpreadMs = MiddleHalf(std::move(deviations));
  if (q.SpreadMs >= kQueueingMs) {
    q.Verdict = QueueVerdict::kQueueing;
  } else if (q.SpreadMs < kCalmMs) {
    q.Verdict = QueueVerdict::kCalm;
  } else {
    q.Verdict = QueueVerdict::kBetween;
  }
  return q;
}

}  // namespace diag

namespace diag {

bool StraysMore(const Queueing& a, const Queueing& b) {
  // If either side has no distances the chance is 1, so the answer is false.
  return ChanceOfAbove(a.Distances, b.Distances, 0) < kSlowerChance;
}

}  // namespace diag

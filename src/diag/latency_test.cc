#include "diag/latency.h"

#include <gtest/gtest.h>

#include <vector>

namespace diag {
namespace {

std::vector<double> repeat(std::vector<double> pattern, size_t times) {
  std::vector<double> out;
  for (size_t i = 0; i < times; ++i) {
    out.insert(out.end(), pattern.begin(), pattern.end());
  }
  return out;
}

std::vector<double> echoes(double ms, size_t n) {
  return std::vector<double>(n, ms);
}

TEST(MedianAndMiddleHalfTest, Table) {
  const struct {
    std::vector<double> values;
    double median, middleHalf;
  } cases[] = {
      {{}, 0, 0},
      {{7}, 7, 0},
      {{1, 3}, 2, 1},  // quartiles 1.5 and 2.5
      {{55, 105, 55, 105, 55}, 55, 50},
      {{10, 10, 10, 10, 200}, 10, 0},  // one slow echo moves neither
      {{4, 1, 3, 2}, 2.5, 1.5},        // quartiles 1.75 and 3.25
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Median(c.values), c.median);
    EXPECT_EQ(MiddleHalf(c.values), c.middleHalf);
  }
}

// Two sites with 15 ms expected between them: the medians must differ by
// more, and the rank test must hold the difference across the echoes.
TEST(CompareRoundTripsTest, AtItsThresholds) {
  const struct {
    const char* name;
    std::vector<double> slower, faster;
    SiteVerdict want;
  } cases[] = {
      {"40 ms apart, every echo", echoes(40, 20), echoes(0.2, 20),
       SiteVerdict::kSlower},
      {"exactly the expected difference is normal", echoes(15, 40),
       echoes(0, 40), SiteVerdict::kSame},
      {"16 ms apart on 8 echoes each: the fewest that can tell", echoes(16, 8),
       echoes(0, 8), SiteVerdict::kSlower},
      {"16 ms apart on 7 echoes: too few to tell", echoes(16, 7), echoes(0, 7),
       SiteVerdict::kTooFew},
      {"an address that answered once",
       {50},
       echoes(1, 20),
       SiteVerdict::kTooFew},
      {"a few slow echoes do not move the median", repeat({10, 10, 10, 100}, 5),
       echoes(10, 20), SiteVerdict::kSame},
      // The medians differ by 30 ms, but 9 of the 20 echoes are as fast as
      // the other site's: U = 220 of 400, far from steady.
      {"a median above, the echoes not steadily so",
       [] {
         std::vector<double> v = echoes(40, 11);
         v.insert(v.end(), 9, 10.0);
         return v;
       }(),
       echoes(10, 20), SiteVerdict::kSame},
      {"nothing on one side", {}, echoes(10, 20), SiteVerdict::kSame},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareRoundTrips(c.slower, c.faster, 15).Verdict, c.want)
        << c.name;
  }
}

TEST(ChanceOfAboveTest, MatchesTheNormalApproximation) {
  // 8 against 8, every shifted echo above: U = 64 of 64; the two tie
  // groups of 8 give a variance of 64 / 12 x (17 - 1008 / 240) = 68.27,
  // z = (64 - 32 - 0.5) / 8.262 = 3.812, one-sided chance 6.9e-5.
  EXPECT_NEAR(ChanceOfAbove(echoes(16, 8), echoes(0, 8), 15), 6.9e-5, 0.1e-5);
  // The same echoes on both sides are no evidence at all.
  EXPECT_EQ(ChanceOfAbove(echoes(5, 8), echoes(5, 8), 0), 1);
}

TEST(JudgeQueueingTest, Table) {
  const struct {
    const char* name;
    std::vector<std::vector<double>> series;
    QueueVerdict want;
    double spread;
  } cases[] = {
      {"a quiet line",
       {{10, 10.5, 11, 10.2, 10.8}, {20, 20.4, 20.1, 20.9, 20.3}},
       QueueVerdict::kCalm,
       -1},
      // Each address alternates 5 and 55 ms around its median.
      {"a queue: every address 30 ms +- 25 ms",
       {repeat({5, 55}, 5), repeat({5, 55}, 5)},
       QueueVerdict::kQueueing,
       50},
      {"two steady addresses 50 ms apart are no spread",
       {echoes(10, 10), echoes(60, 10)},
       QueueVerdict::kCalm,
       0},
      {"a few slow echoes are no queue",
       {{10, 10, 10, 10, 10, 10, 10, 100, 10, 10, 100, 10}},
       QueueVerdict::kCalm,
       0},
      {"exactly 20 ms is a queue",
       {repeat({0, 20}, 5)},
       QueueVerdict::kQueueing,
       20},
      {"exactly 10 ms is neither",
       {repeat({0, 10}, 5)},
       QueueVerdict::kBetween,
       10},
      {"too few echoes", {{5, 55, 5, 55, 5}, {40}}, QueueVerdict::kUnknown, -1},
      {"nothing answered", {{}, {}}, QueueVerdict::kUnknown, -1},
  };
  for (const auto& c : cases) {
    const Queueing q = JudgeQueueing(c.series);
    EXPECT_EQ(q.Verdict, c.want) << c.name;
    if (c.spread >= 0) {
      EXPECT_EQ(q.SpreadMs, c.spread) << c.name;
    }
  }
}

}  // namespace
}  // namespace diag

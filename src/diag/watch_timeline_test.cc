#include "diag/watch_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace diag {
namespace {

// Targets 0-2 are the control group, 3 and 4 datacenter addresses.
constexpr size_t kDc = 3, kOtherDc = 4;
WatchTimeline fiveTargets() {
  return WatchTimeline({true, true, true, false, false});
}

// |sent| echoes of |target| spread over the seconds from |from| on, one a
// second and then a second round where |sent| exceeds |seconds|; the first
// |lost| of them lost, the rest answered in |ms|.
void feed(WatchTimeline& t, size_t target, int64_t from, int64_t seconds,
          int64_t sent, int64_t lost, double ms = 10) {
  for (int64_t i = 0; i < sent; ++i) {
    const int64_t at = from + i % seconds;
    t.AddEcho(target, at, i < lost ? std::nullopt : std::optional(ms));
  }
}

// Every target clean, one echo a second, over [from, from + seconds).
void clean(WatchTimeline& t, int64_t from, int64_t seconds,
           std::vector<size_t> except = {}) {
  for (size_t target = 0; target < t.Targets(); ++target) {
    if (std::find(except.begin(), except.end(), target) != except.end()) {
      continue;
    }
    feed(t, target, from, seconds, seconds, 0);
  }
}

TEST(WatchRule, LossThresholds) {
  struct Row {
    const char* name;
    size_t target;  // the one that loses; the others are clean
    int64_t sent, lost;
    bool bad;
  };
  const Row rows[] = {
      {"datacenter 3 of 30: at the share and the count", kDc, 30, 3, true},
      {"datacenter 4 of 30: above both", kDc, 30, 4, true},
      {"datacenter 3 of 31: below the share", kDc, 31, 3, false},
      {"datacenter 2 of 10: below the count", kDc, 10, 2, false},
      {"datacenter 2 of 20: at the share, below the count", kDc, 20, 2, false},
      {"datacenter 10 of 100: at the share", kDc, 100, 10, true},
      {"datacenter 9 of 100: below the share", kDc, 100, 9, false},
      {"datacenter 30 of 30: all lost", kDc, 30, 30, true},
      {"control 9 of 90 together: at", 0, 30, 9, true},
      {"control 10 of 90 together: above", 0, 30, 10, true},
      {"control 8 of 90 together: below", 0, 30, 8, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WatchTimeline t = fiveTargets();
    clean(t, 0, 30, {row.target});
    feed(t, row.target, 0, 30, row.sent, row.lost);
    const WindowVerdict v = t.Judge(29);
    EXPECT_EQ(v.Bad, row.bad);
    if (!row.bad) continue;
    if (row.target == kDc) {
      EXPECT_EQ(v.Reason, BadReason::kLoss);
      EXPECT_EQ(v.Target, kDc);
    } else {
      EXPECT_EQ(v.Reason, BadReason::kControlLoss);
    }
    EXPECT_EQ(v.Lost, row.lost);
    EXPECT_DOUBLE_EQ(v.LossPct, 100.0 * static_cast<double>(v.Lost) /
                                    static_cast<double>(v.Sent));
  }
}

TEST(WatchRule, OnlyTheLast30SecondsCount) {
  WatchTimeline t = fiveTargets();
  clean(t, 0, 30, {kDc});
  feed(t, kDc, 0, 30, 30, 5);  // lost in seconds 0-4
  EXPECT_TRUE(t.Judge(29).Bad);
  clean(t, 30, 2);
  EXPECT_TRUE(t.Judge(31).Bad);  // seconds 2-31 hold three lost
  clean(t, 32, 1);
  EXPECT_FALSE(t.Judge(32).Bad);  // seconds 3-32 hold two
}

TEST(WatchRule, ControlGroupComesFirstAndWorstAddressIsNamed) {
  WatchTimeline t = fiveTargets();
  feed(t, 0, 0, 30, 30, 30);  // one resolver gone
  feed(t, 1, 0, 30, 30, 0);
  feed(t, 2, 0, 30, 30, 0);
  feed(t, kDc, 0, 30, 30, 5);
  feed(t, kOtherDc, 0, 30, 30, 9);
  EXPECT_EQ(t.Judge(29).Reason, BadReason::kControlLoss);

  WatchTimeline u = fiveTargets();
  clean(u, 0, 30, {kDc, kOtherDc});
  feed(u, kDc, 0, 30, 30, 5);
  feed(u, kOtherDc, 0, 30, 30, 9);
  const WindowVerdict v = u.Judge(29);
  EXPECT_EQ(v.Reason, BadReason::kLoss);
  EXPECT_EQ(v.Target, kOtherDc);
  EXPECT_DOUBLE_EQ(v.LossPct, 30);
}

TEST(WatchRule, SlowEchoes) {
  struct Row {
    const char* name;
    int64_t warmUpS;  // clean echoes at |usualMs| before the window
    double usualMs;
    int64_t slow;  // echoes in the window at |slowMs|, the rest usual
    double slowMs;
    bool bad;
  };
  const Row rows[] = {
      {"10 at 50 ms, 2.5 x the median: at both", 120, 20, 10, 50, true},
      {"11 at 80 ms: above", 120, 20, 11, 80, true},
      {"9 at 80 ms: one too few", 120, 20, 9, 80, false},
      {"10 at 49.9 ms: under 50 ms", 120, 20, 10, 49.9, false},
      {"10 at 62 ms over a 40 ms median: above 1.5 x", 120, 40, 10, 62, true},
      {"10 at 58 ms over a 40 ms median: under 1.5 x", 120, 40, 10, 58, false},
      {"within the first 2 minutes", 60, 20, 20, 200, false},
      {"just past the first 2 minutes", 120, 20, 10, 200, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WatchTimeline t = fiveTargets();
    clean(t, 0, row.warmUpS + 30, {kDc});
    feed(t, kDc, 0, row.warmUpS, row.warmUpS, 0, row.usualMs);
    const int64_t from = row.warmUpS;
    for (int64_t i = 0; i < 30; ++i) {
      t.AddEcho(kDc, from + i, i < row.slow ? row.slowMs : row.usualMs);
    }
    const WindowVerdict v = t.Judge(from + 29);
    EXPECT_EQ(v.Bad, row.bad);
    if (row.bad) {
      EXPECT_EQ(v.Reason, BadReason::kSlow);
      EXPECT_EQ(v.SlowEchoes, row.slow);
    }
  }
}

TEST(WatchRule, MedianOfTheWatchSoFar) {
  WatchTimeline t = fiveTargets();
  for (int i = 0; i < 100; ++i) t.AddEcho(kDc, i, 10.0 + (i % 2) * 90.0);
  for (int i = 0; i < 101; ++i) t.AddEcho(kOtherDc, i, 37.0);
  EXPECT_NEAR(t.MedianMs(kOtherDc), 37.0, 0.4);
  EXPECT_NEAR(t.MedianMs(kDc), 10.0, 0.1);  // the lower of the middle two
  EXPECT_EQ(t.MedianMs(0), 0);
}

// Loss from second 60 to 99 on one address, one echo in three: the moment
// begins once three are lost within the window, and ends a whole watched
// window after its last lost echo.
TEST(WatchMoments, BeginAndEnd) {
  WatchTimeline t = fiveTargets();
  std::vector<std::pair<int64_t, WatchTimeline::Change>> changes;
  for (int64_t s = 0; s < 200; ++s) {
    clean(t, s, 1, {kDc});
    const bool lossy = s >= 60 && s < 100;
    t.AddEcho(kDc, s,
              lossy && (s - 60) % 3 == 0 ? std::nullopt : std::optional(10.0));
    const auto c = t.Advance(s);
    if (c != WatchTimeline::Change::kNone) changes.emplace_back(s, c);
  }
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0],
            std::make_pair(int64_t{66}, WatchTimeline::Change::kBegan));
  ASSERT_EQ(t.Moments().size(), 1u);
  const BadMoment& m = t.Moments()[0];
  EXPECT_EQ(m.StartS, 60);
  EXPECT_EQ(m.NoticedS, 66);
  EXPECT_EQ(m.Verdict.Reason, BadReason::kLoss);
  EXPECT_EQ(m.Verdict.Target, kDc);
  ASSERT_TRUE(m.EndS);
  EXPECT_EQ(*m.EndS, 100);  // the last lost echo was at 99
  EXPECT_EQ(changes[1].second, WatchTimeline::Change::kEnded);
  EXPECT_EQ(changes[1].first, 129);
}

TEST(WatchMoments, APauseDoesNotEndAMoment) {
  WatchTimeline t = fiveTargets();
  clean(t, 0, 30, {0, 1, 2});
  for (size_t c : {0, 1, 2}) feed(t, c, 0, 30, 30, 30);  // the network gone
  ASSERT_EQ(t.Advance(29), WatchTimeline::Change::kBegan);
  EXPECT_EQ(t.Moments()[0].Verdict.Reason, BadReason::kControlLoss);
  // Nothing watched for a while (a capture): the moment goes on.
  for (int64_t s = 30; s < 120; ++s) {
    EXPECT_EQ(t.Advance(s), WatchTimeline::Change::kNone) << s;
  }
  clean(t, 120, 30);
  EXPECT_EQ(t.Advance(149), WatchTimeline::Change::kEnded);
  EXPECT_EQ(*t.Moments()[0].EndS, 30);
  // A second bad spell is a second moment.
  feed(t, kDc, 150, 30, 30, 10);
  clean(t, 150, 30, {kDc});
  EXPECT_EQ(t.Advance(179), WatchTimeline::Change::kBegan);
  t.Close(190);
  EXPECT_EQ(*t.Moments()[1].EndS, 190);
}

// After a pause (a capture), the address that set the moment off still
// losing, too little for the rule, keeps the moment going; another
// address's stray loss does not.
TEST(WatchMoments, TheTroubleAfterAPauseKeepsItsMoment) {
  for (const bool culprit : {true, false}) {
    SCOPED_TRACE(culprit ? "the same address" : "another address");
    WatchTimeline t = fiveTargets();
    clean(t, 0, 30, {kDc});
    feed(t, kDc, 0, 30, 30, 5);  // lost in seconds 0-4
    ASSERT_EQ(t.Advance(29), WatchTimeline::Change::kBegan);
    // Nothing watched from 30 to 59, then one lost echo every 15 s: never
    // three within a window.
    const size_t lossy = culprit ? kDc : kOtherDc;
    std::optional<int64_t> ended;
    for (int64_t s = 60; s < 200 && !ended; ++s) {
      clean(t, s, 1, {lossy});
      t.AddEcho(lossy, s,
                s < 100 && s % 15 == 0 ? std::nullopt : std::optional(10.0));
      if (t.Advance(s) == WatchTimeline::Change::kEnded) ended = s;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(*t.Moments()[0].EndS, culprit ? 91 : 5);
    EXPECT_EQ(*ended, culprit ? 120 : 79);
  }
}

TEST(WatchMinutes, CountsPerTargetPerMinuteAndGapsAreNotWatched) {
  WatchTimeline t = fiveTargets();
  feed(t, kDc, 0, 60, 60, 6, 20);
  t.AddEcho(kDc, 61, 30.0);
  t.AddEcho(kDc, 62, 50.0);
  t.AddEcho(kDc, 63, std::nullopt);
  // The clock jumped: the next echo comes in minute 5.
  t.AddEcho(kDc, 5 * 60 + 2, 11.0);
  const std::vector<WatchMinute>& m = t.Minutes(kDc);
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0].Sent, 60);
  EXPECT_EQ(m[0].Lost, 6);
  EXPECT_DOUBLE_EQ(m[0].LossPct(), 10);
  EXPECT_DOUBLE_EQ(m[0].AvgMs(), 20);
  EXPECT_EQ(m[1].Sent, 3);
  EXPECT_DOUBLE_EQ(m[1].AvgMs(), 40);
  EXPECT_DOUBLE_EQ(m[1].MaxMs, 50);
  for (size_t i = 2; i < 5; ++i) EXPECT_FALSE(m[i].Watched()) << i;
  EXPECT_TRUE(m[5].Watched());
  EXPECT_EQ(t.MinuteCount(), 6);
  EXPECT_TRUE(t.Minutes(kOtherDc).empty());
}

}  // namespace
}  // namespace diag

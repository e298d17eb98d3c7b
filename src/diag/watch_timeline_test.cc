#include "diag/watch_timeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace diag {
namespace {

// Targets 0-2 are the control group, 3 and 4 Orlando, 5 Miami.
constexpr size_t kEdge = 3, kRouter = 4;
WatchTimeline sixTargets() {
  return WatchTimeline(
      {"control", "control", "control", "orlando", "orlando", "miami"});
}

// A watch short enough keeps bins of a few seconds beside its minutes: the
// finest that keeps it within 480 of them.
TEST(WatchMinutes, FineBinsFollowTheWatchsLength) {
  const struct {
    int64_t plannedS, binS;
  } rows[] = {{150, 5},    {2400, 5},   {2401, 10},     {4800, 10},
              {14400, 30}, {14401, 60}, {7 * 86400, 60}};
  for (const auto& r : rows) {
    EXPECT_EQ(FineBinSeconds(r.plannedS), r.binS) << r.plannedS;
  }
  WatchTimeline t(
      {"control", "control", "control", "orlando", "orlando", "miami"}, 5);
  for (int64_t s = 0; s < 12; ++s) {
    t.AddEcho(kEdge, s, s < 3 ? std::nullopt : std::optional(10.0 + s));
  }
  const std::vector<WatchMinute>& b = t.Bins(kEdge);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].Sent, 5);
  EXPECT_EQ(b[0].Lost, 3);
  EXPECT_DOUBLE_EQ(b[0].MedianMs, 13.5);  // between 13 and 14
  EXPECT_EQ(b[1].Sent, 5);
  EXPECT_DOUBLE_EQ(b[1].MedianMs, 17);
  EXPECT_DOUBLE_EQ(b[1].MaxMs, 19);
  EXPECT_EQ(b[2].Sent, 2);
  EXPECT_EQ(t.Minutes(kEdge).size(), 1u);
  EXPECT_EQ(t.Minutes(kEdge)[0].Sent, 12);
  EXPECT_TRUE(sixTargets().Bins(kEdge).empty());
}

TEST(WatchMinutes, CountsMedianAndHighestPerTargetPerMinute) {
  WatchTimeline t = sixTargets();
  for (int64_t s = 0; s < 60; ++s) {
    t.AddEcho(kEdge, s, s < 6 ? std::nullopt : std::optional(10.0 + s % 3));
  }
  t.AddEcho(kEdge, 61, 30.0);
  t.AddEcho(kEdge, 62, 50.0);
  t.AddEcho(kEdge, 63, std::nullopt);
  t.AddEcho(kEdge, 64, 40.0);
  t.AddEcho(kEdge, 65, 20.0);
  // The clock jumped: the next echo comes in minute 5.
  t.AddEcho(kEdge, 5 * 60 + 2, 11.0);
  const std::vector<WatchMinute>& m = t.Minutes(kEdge);
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0].Sent, 60);
  EXPECT_EQ(m[0].Lost, 6);
  EXPECT_DOUBLE_EQ(m[0].LossPct(), 10);
  EXPECT_DOUBLE_EQ(m[0].MedianMs, 11);  // 18 each of 10, 11 and 12
  EXPECT_DOUBLE_EQ(m[0].MaxMs, 12);
  EXPECT_EQ(m[1].Sent, 5);
  EXPECT_DOUBLE_EQ(m[1].MedianMs, 35);  // between 30 and 40
  EXPECT_DOUBLE_EQ(m[1].MaxMs, 50);
  for (size_t i = 2; i < 5; ++i) EXPECT_FALSE(m[i].Watched()) << i;
  EXPECT_DOUBLE_EQ(m[5].MedianMs, 11);
  EXPECT_EQ(t.MinuteCount(), 6);
  EXPECT_TRUE(t.Minutes(kRouter).empty());
}

}  // namespace
}  // namespace diag

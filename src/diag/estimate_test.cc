#include "diag/estimate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "diag/test.h"

namespace diag {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ProgressAt;

// Worked out by hand from the schedule: a ping of n echoes takes n x 0.25 s
// and Slots of them run side by side. With the defaults the control group
// takes 2.5 s, the datacenter addresses 5 s, and a path of 3 hops 2.5 s.
TEST(ScheduleLeftTest, WhatTheSchedulesStillAsksFor) {
  Schedule standard;
  Schedule twoSlots;
  twoSlots.Slots = 2;
  struct Row {
    const char* name;
    Schedule s;
    RunProgress p;
    std::chrono::nanoseconds inBatch;
    double hopsPerPath;
    std::chrono::nanoseconds want;
  } rows[] = {
      {"phase 1 under way", standard,
       ProgressAt(Phase::kControl, 0, 3, 0, 0, ""), seconds(1), 3,
       milliseconds(1500 + 5000 + 6 * 2500)},
      {"phase 1 past its schedule", standard,
       ProgressAt(Phase::kControl, 2, 3, 0, 0, ""), seconds(10), 3,
       milliseconds(5000 + 6 * 2500)},
      {"phase 2", standard, ProgressAt(Phase::kDatacenters, 3, 6, 0, 0, ""),
       seconds(2), 3, milliseconds(3000 + 6 * 2500)},
      {"tracing the third path", standard,
       ProgressAt(Phase::kPaths, 0, 0, 2, 6, "x"), seconds(9), 4,
       milliseconds(2500 + 3 * 2500)},
      {"hops of the third path, two rounds", standard,
       ProgressAt(Phase::kPaths, 5, 12, 2, 6, ""), seconds(1), 12,
       milliseconds(4000 + 3 * 5000)},
      {"the last path", standard, ProgressAt(Phase::kPaths, 1, 3, 5, 6, ""),
       milliseconds(500), 3, milliseconds(2000)},
      {"two slots: rounds of two", twoSlots,
       ProgressAt(Phase::kDatacenters, 0, 6, 0, 0, ""), seconds(0), 3,
       milliseconds(3 * 5000 + 6 * 2 * 2500)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ScheduleLeft(r.s, r.p, r.inBatch, r.hopsPerPath), r.want)
        << r.name;
  }
}

// The schedule follows the options as the run applies them: defaults
// below 1, -quick's counts, half the echoes for the control group, and no
// more hops guessed for a path than the trace may have.
TEST(ScheduleForTest, FollowsTheOptions) {
  Options quick;
  quick.Quick = true;
  quick.Parallel = 2;
  Options shortPaths;
  shortPaths.MaxHops = 5;
  shortPaths.Packets = 7;
  struct Row {
    const char* name;
    Options options;
    int64_t slots, controlEchoes, targetEchoes, hopEchoes;
    double hopGuess;
  } rows[] = {
      {"defaults", Options{}, 8, 10, 20, 10, 12},
      {"quick", quick, 2, 5, 10, 5, 12},
      {"short paths", shortPaths, 8, 3, 7, 10, 5},
  };
  for (const Row& r : rows) {
    const Schedule s = ScheduleFor(r.options);
    EXPECT_EQ(s.Slots, r.slots) << r.name;
    EXPECT_EQ(s.ControlEchoes, r.controlEchoes) << r.name;
    EXPECT_EQ(s.TargetEchoes, r.targetEchoes) << r.name;
    EXPECT_EQ(s.HopEchoes, r.hopEchoes) << r.name;
    EXPECT_EQ(s.HopGuess, r.hopGuess) << r.name;
    EXPECT_EQ(s.Controls, 3) << r.name;
    EXPECT_EQ(s.Targets, 6) << r.name;
  }
}

}  // namespace
}  // namespace diag

#include "diag/watch_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace diag {
namespace {

// A rule whose figures are worked out by hand: the quiet level held at 1 %
// (a prior that weighs a billion observations), trouble at e times it, so
// that a lost echo weighs exactly 1 nat and an answered one takes
// ln(0.99 / (1 - 0.01 e)) = 0.0176 away.
constexpr WatchRule kHandRule{.Floor = 0.001,
                              .Ceiling = 0.5,
                              .Prior = 0.01,
                              .PriorWeight = 1e9,
                              .Ratio = 2.718281828459045,
                              .MostTrouble = 0.5,
                              .Raise = 5,
                              .Clear = 2};

struct Obs {
  int64_t count, bad;
};

// Observes |obs| one second each from second 100 on; the steps that were
// not kNone, as "second:raised" or "second:cleared".
std::vector<std::string> run(WatchEvidence& e, const std::vector<Obs>& obs) {
  std::vector<std::string> steps;
  int64_t s = 100;
  for (const Obs& o : obs) {
    const WatchEvidence::Step step = e.Observe(s, o.count, o.bad);
    if (step == WatchEvidence::Step::kRaised) {
      steps.push_back(std::to_string(s) + ":raised");
    }
    if (step == WatchEvidence::Step::kCleared) {
      steps.push_back(std::to_string(s) + ":cleared");
    }
    ++s;
  }
  return steps;
}

TEST(WatchEvidence, RaiseAndClearAtTheirThresholds) {
  struct Row {
    const char* name;
    std::vector<Obs> obs;
    std::vector<std::string> steps;
    int64_t startS, lastBadS;  // checked when it raised
  };
  const Row rows[] = {
      {"5 lost at once: 5 nats, the raise level",
       {{5, 5}},
       {"100:raised"},
       100,
       101},
      {"4 lost at once: one short", {{4, 4}}, {}, 0, 0},
      {"5 lost in a row, a second each",
       {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
       {"104:raised"},
       100,
       105},
      {"an answer among them takes 0.0175 away: five make 4.98, a sixth "
       "raises",
       {{1, 1}, {1, 1}, {1, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
       {"106:raised"},
       100,
       107},
      {"answers before the run do not count: the run starts at its first loss",
       {{10, 0}, {10, 0}, {5, 5}},
       {"102:raised"},
       102,
       103},
      // Raised by 5 of 5 lost, quiet is weighed against half of that
      // (50 %, the most): an answer adds ln(0.99 / 0.5) = 0.683, so three
      // clear it at 2 nats. A loss on the way (ln(0.01 / 0.5) = -3.9)
      // starts the count again and moves the end; 6 lost of 8 so far,
      // quiet is then weighed against 37.5 % and an answer adds 0.460:
      // five more clear it.
      {"three answers clear it",
       {{5, 5}, {1, 0}, {1, 0}, {1, 0}},
       {"100:raised", "103:cleared"},
       100,
       101},
      {"two do not", {{5, 5}, {1, 0}, {1, 0}}, {"100:raised"}, 100, 101},
      {"a loss while clearing moves the end",
       {{5, 5}, {1, 0}, {1, 0}, {1, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}},
       {"100:raised", "108:cleared"},
       100,
       104},
      {"four answers after it do not clear it",
       {{5, 5}, {1, 0}, {1, 0}, {1, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 0}},
       {"100:raised"},
       100,
       104},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WatchEvidence e(kHandRule);
    EXPECT_NEAR(e.Trouble(), 0.01 * M_E, 1e-9);
    EXPECT_EQ(run(e, row.obs), row.steps);
    if (row.steps.empty()) {
      EXPECT_FALSE(e.Raised());
      continue;
    }
    EXPECT_EQ(e.StartS(), row.startS);
    EXPECT_EQ(e.LastBadS(), row.lastBadS);
  }
}

// The sharper level (twenty times quiet, e^3 = 20.1 here) weighs a loss 3
// nats and raises at 5 + ln(20.1 / 2.72) = 7 nats: three losses in a row
// get there where the milder level needs five.
TEST(WatchEvidence, TheSharperLevelRaisesAtItsOwnThreshold) {
  WatchRule rule = kHandRule;
  rule.SharpRatio = std::exp(3.0);
  WatchEvidence three(rule);
  EXPECT_EQ(run(three, {{1, 1}, {1, 1}, {1, 1}}),
            std::vector<std::string>{"102:raised"});
  WatchEvidence two(rule);
  EXPECT_TRUE(run(two, {{1, 1}, {1, 1}}).empty());
  // One lost in 15 seconds: the sharp level's answers (0.214 nats each)
  // take its loss back within the 15, the mild level keeps 0.755 of each
  // (1 - 14 x 0.0175) and raises at the seventh, from the first.
  WatchEvidence mild(rule);
  std::vector<Obs> sparse;
  for (int i = 0; i < 7; ++i) {
    sparse.push_back({1, 1});
    sparse.insert(sparse.end(), 14, {1, 0});
  }
  EXPECT_EQ(run(mild, sparse), std::vector<std::string>{"190:raised"});
  EXPECT_EQ(mild.StartS(), 100);
}

// The quiet level starts at the prior, learns from the runs that ended
// without raising, never from one that raised, and stays between the floor
// and the ceiling. It is worked out again once a minute.
TEST(WatchEvidence, TheQuietLevelIsTheLinesOwn) {
  WatchRule rule = kHandRule;
  rule.Prior = 0.02;
  rule.PriorWeight = 100;
  rule.Floor = 0.005;
  rule.Ceiling = 0.05;
  rule.Raise = 50;  // nothing raises here

  WatchEvidence clean(rule);
  EXPECT_DOUBLE_EQ(clean.Quiet(), 0.02);
  clean.Observe(0, 100, 0);
  // Learned at once, the first time: 2 of 200.
  EXPECT_DOUBLE_EQ(clean.Quiet(), 0.01);
  clean.Observe(10, 100, 0);
  EXPECT_DOUBLE_EQ(clean.Quiet(), 0.01);  // not before a minute has passed
  clean.Observe(60, 700, 0);
  EXPECT_DOUBLE_EQ(clean.Quiet(), 0.005);  // 2 of 1000 is under the floor

  WatchEvidence lossy(rule);
  lossy.Observe(0, 100, 0);
  // A noise run of 6 lost of 100 (its sum goes up, then back to zero).
  lossy.Observe(30, 100, 6);
  for (int64_t s = 31; lossy.Sum() > 0; ++s) lossy.Observe(s, 10, 0);
  lossy.Observe(90, 100, 0);
  EXPECT_GT(lossy.Quiet(), 0.01);
  EXPECT_LE(lossy.Quiet(), 0.05);

  rule.Raise = 5;
  WatchEvidence raised(rule);
  raised.Observe(0, 100, 0);  // 1 %
  raised.Observe(30, 10, 10);
  EXPECT_TRUE(raised.Raised());
  raised.Reset();
  raised.Observe(90, 100, 0);
  EXPECT_DOUBLE_EQ(raised.Quiet(), 2.0 / 300);  // the raising run is not
}

}  // namespace
}  // namespace diag

#include "diag/evidence.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace diag {
namespace {

// The counts that matter: a run sends 5, 10 or 20 echoes to an address or a
// hop, and a confirmed series has three times as many.
TEST(JudgeLossTest, Table) {
  constexpr auto kNone = LossEvidence::kNone;
  constexpr auto kLittle = LossEvidence::kTooLittle;
  constexpr auto kLossy = LossEvidence::kLossy;
  struct Case {
    int64_t lost, sent;
    LossEvidence want;
    bool confirm;
  };
  // clang-format off
  const Case cases[] = {
      {0, 10, kNone, false},   {1, 10, kLittle, true},
      {2, 10, kLittle, true},  {3, 10, kLossy, true},
      {4, 10, kLossy, false},  {10, 10, kLossy, false},
      {0, 20, kNone, false},   {1, 20, kLittle, true},
      {2, 20, kLittle, true},  {3, 20, kLossy, true},
      {4, 20, kLossy, false},
      {0, 30, kNone, false},   {1, 30, kLittle, true},
      {2, 30, kLittle, true},  {3, 30, kLittle, true},
      {4, 30, kLossy, true},   {5, 30, kLossy, false},
      // A whole series lost is no chance and needs no second look.
      {5, 5, kLossy, false},   {2, 2, kLossy, false},
      // Long series: from about 3400 echoes on, 1 % alone decides.
      {99, 10000, kLittle, true}, {100, 10000, kLossy, true},
      {150, 10000, kLossy, false},
      {15, 1000, kLittle, true},  {16, 1000, kLossy, true},
      // Nothing sent is nothing lost.
      {0, 0, kNone, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeLoss(c.lost, c.sent), c.want) << c.lost << " of " << c.sent;
    EXPECT_EQ(NeedsConfirmation(c.lost, c.sent), c.confirm)
        << c.lost << " of " << c.sent;
  }
}

TEST(ChanceOfLosingTest, MatchesTheBinomialTail) {
  // 1 - 0.995^10 and the tail of 3 or more of 20 at 0.5 %, worked out by hand.
  EXPECT_NEAR(ChanceOfLosing(1, 10, 0.005), 0.048890, 1e-6);
  EXPECT_NEAR(ChanceOfLosing(3, 20, 0.005), 0.00013370, 1e-8);
  EXPECT_EQ(ChanceOfLosing(0, 20, 0.005), 1);
  EXPECT_EQ(ChanceOfLosing(21, 20, 0.005), 0);
  EXPECT_NEAR(ChanceOfLosing(20, 20, 0.5), 1.0 / 1048576, 1e-12);
}

}  // namespace
}  // namespace diag

namespace diag {
namespace {

// Every big echo lost counts once losing all of them is rarer than once in
// 5000 on a line that loses what the ordinary series lost: 0.005^3, 0.1^4,
// 0.2^6 and 0.6^17 are the first powers below 1/5000.
TEST(EchoesBeyondChanceTest, AsManyAsTheLinesOwnLossDemands) {
  const struct {
    double rate;
    int64_t echoes;
  } rows[] = {{0, 3},   {0.005, 3}, {0.05, 3},  {0.1, 4},
              {0.2, 6}, {0.6, 17},  {0.99, 65}, {1, 65}};
  for (const auto& r : rows) {
    EXPECT_EQ(EchoesBeyondChance(r.rate), r.echoes) << r.rate;
  }
}

}  // namespace
}  // namespace diag

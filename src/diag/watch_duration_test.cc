/*
 * Checks the duration parser against a table of accepted and rejected texts, then the messages
 * made for the rejected ones. The table covers both bounds, the order of units and numbers too
 * large to hold.
 */
#include "diag/watch_duration.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

using P = WatchDurationProblem;

TEST(ParseWatchDuration, Table) {
  struct Row {
    const char* text;
    // Rejected rows carry 0 here as filler; the loop compares the length only when no problem is
    // expected.
    int64_t seconds;  // when accepted
    P problem;
  };
  // The limits apply to the sum, not to a single unit: 167h60m is 601200 + 3600 = 604800 s and
  // just fits. A well-formed zero such as 0m counts as too short, not as malformed.
  const Row rows[] = {
      {"90m", 5400, P::kNone},
      {"8h", 28800, P::kNone},
      {"1h30m", 5400, P::kNone},
      {"2m30s", 150, P::kNone},
      {"1h1s", 3601, P::kNone},
      {"90s", 90, P::kNone},
      {"1m", 60, P::kNone},  // the shortest
      {"60s", 60, P::kNone},
      {"168h", 604800, P::kNone},  // the longest
      {"167h60m", 604800, P::kNone},
      {"007m", 420, P::kNone},
      {"59s", 0, P::kTooShort},
      {"45s", 0, P::kTooShort},
      {"0m", 0, P::kTooShort},
      {"0h0m0s", 0, P::kTooShort},
      {"168h1s", 0, P::kTooLong},
      {"9999h", 0, P::kTooLong},
      {"99999999999999999999999h", 0, P::kTooLong},  // no overflow
      {"0", 0, P::kMalformed},                       // a unit is needed
      {"90", 0, P::kMalformed},
      {"-5m", 0, P::kMalformed},
      {"+5m", 0, P::kMalformed},
      {"abc", 0, P::kMalformed},
      {"", 0, P::kMalformed},
      {"h", 0, P::kMalformed},
      {"1.5h", 0, P::kMalformed},
      {"5 m", 0, P::kMalformed},
      {"5M", 0, P::kMalformed},
      {"1d", 0, P::kMalformed},
      {"30m1h", 0, P::kMalformed},  // units out of order
      {"1m1m", 0, P::kMalformed},   // a unit twice
      {"1h30", 0, P::kMalformed},   // a number without its unit
      {"1h30mx", 0, P::kMalformed},
  };
  for (const Row& row : rows) {
    // Names the row's text in a failure, since all rows share the same two checks.
    SCOPED_TRACE(row.text);
    const WatchDuration d = ParseWatchDuration(row.text);
    EXPECT_EQ(d.Problem, row.problem);
    if (row.problem == P::kNone) {
      EXPECT_EQ(d.Length.count(), row.seconds);
    }
  }
}

TEST(WatchDurationMessage, NamesTheValueAndTheRule) {
  EXPECT_EQ(WatchDurationMessage("abc", P::kMalformed),
            "invalid value \"abc\" for option -watch: use a duration such as "
            "90m, 8h or 1h30m (units h, m, s)");
  // For the two bounds only the words stating the limit are checked, so the rest of the message
  // may change freely.
  EXPECT_NE(WatchDurationMessage("45s", P::kTooShort).find("at least 1 minute"),
            std::string::npos);
  EXPECT_NE(WatchDurationMessage("9999h", P::kTooLong).find("at most 7 days"),
            std::string::npos);
}

}  // namespace
}  // namespace diag

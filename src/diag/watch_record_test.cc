/*
 * Checks the strip marks, the span wording and both rendered forms of a watch record. The two
 * small helpers are tested with tables. The renderers share one hand-built record, twoTargets, and
 * their output is searched for fragments, not compared whole, so unrelated parts can change
 * freely. Expected clock times depend on the tests' zone: the text says 09:00 where the JSON says
 * 12:00 UTC.
 */
#include "diag/watch_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

// The sum is 12 ms per answered echo, so the average is 12 at any partial loss: minute(60, 14)
// gives 552 / 46. With no answers, sum and maximum are both 0. minute(0, 0) makes a minute that
// was not watched.
WatchMinute minute(int64_t sent, int64_t lost) {
  WatchMinute m;
  m.Sent = sent;
  m.Lost = lost;
  m.SumMs = 12.0 * static_cast<double>(sent - lost);
  m.MaxMs = sent > lost ? 15 : 0;
  return m;
}

TEST(WatchStrip, OneMarkPerMinute) {
  struct Row {
    const char* name;
    std::vector<WatchMinute> minutes;
    int64_t count;
    std::string strip;
  };
  // The rows with 5 and 6 lost of 60 sit on either side of the limit: 8.3 % is some loss, exactly
  // 10 % is already heavy. The last two ask for more and for fewer minutes than the list has,
  // since count alone sets the strip's length.
  const Row rows[] = {
      {"nothing yet", {}, 0, ""},
      {"clean", {minute(60, 0), minute(1, 0)}, 2, ".."},
      {"one lost of 60 is some loss", {minute(60, 1)}, 1, "x"},
      {"just under 10 % is some loss", {minute(60, 5)}, 1, "x"},
      {"10 % is heavy", {minute(60, 6)}, 1, "X"},
      {"all lost is heavy", {minute(60, 60)}, 1, "X"},
      {"a minute without echoes was not watched",
       {minute(60, 0), minute(0, 0), minute(55, 0)},
       3,
       "._."},
      {"minutes past the last one were not watched",
       {minute(60, 0)},
       4,
       ".___"},
      {"only the minutes asked for", {minute(60, 0), minute(60, 30)}, 1, "."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WatchStrip(row.minutes, row.count), row.strip);
  }
}

// The values sit around the changes of unit: 59 s has no minutes yet, and 3600 s already drops its
// seconds.
TEST(SpanText, Table) {
  EXPECT_EQ(SpanText(0), "0 s");
  EXPECT_EQ(SpanText(59), "59 s");
  EXPECT_EQ(SpanText(148), "2 min 28 s");
  EXPECT_EQ(SpanText(3600), "1 h 0 min");
  EXPECT_EQ(SpanText(8 * 3600 + 5 * 60 + 9), "8 h 5 min");
}

// 2025-03-14 09:00:00 in the tests' zone (-03).
constexpr std::time_t kStart = 1741953600;

// The watch lasts 62 minutes so that each strip wraps: a full row of 60 marks, then one of 2.
WatchRecord twoTargets() {
  WatchRecord r;
  r.Machine = "pc-01";
  r.System = "linux/amd64";
  r.Start = kStart;
  r.PlannedS = 3 * 3600;
  r.WatchedS = 62 * 60;
  r.Finished = true;
  r.Targets = {{"1.1.1.1", "control", "Cloudflare", "", false},
               {"203.0.113.10", "orlando", "VANTARIUM Orlando - transit edge A",
                "tgt.orl.edge_a", true}};
  std::vector<WatchMinute> control(62, minute(60, 0));
  std::vector<WatchMinute> orlando(62, minute(60, 0));
  // 14 of 60 is 23 %, a heavy mark, and 2 of 60 is 3 %, a light one. They are the X and x in the
  // expected strip.
  orlando[3] = minute(60, 14);
  orlando[4] = minute(60, 2);
  // Both targets need the gap, because a minute that either of them watched is not listed as not
  // watched.
  for (int m = 10; m < 13; ++m) control[m] = orlando[m] = minute(0, 0);
  r.Minutes = {control, orlando};
  // Runs from 192 s to 280 s after the start, hence 09:03:12 to 09:04:40 and 88 s. Capture number
  // 0 checks that the first capture is not mistaken for none.
  BadMoment moment;
  moment.StartS = 3 * 60 + 12;
  moment.NoticedS = 3 * 60 + 20;
  moment.EndS = 4 * 60 + 40;
  moment.Verdict = {true, BadReason::kLoss, 1, 23.3, 7, 30, 0};
  moment.Capture = 0;
  // Has no end, so it is shown up to WatchedS: 3660 s to 3720 s is 1 min 0 s. Its target index 0
  // is valid, yet the JSON must say null because the reason is control loss.
  BadMoment later = moment;
  later.StartS = 61 * 60;
  later.EndS.reset();
  later.Capture.reset();
  later.NoCapture = "COOLDOWN";
  later.Verdict = {true, BadReason::kControlLoss, 0, 100, 90, 90, 0};
  r.Moments = {moment, later};
  r.Captures = {{3 * 60 + 21,
                 "CRITICAL",
                 false,
                 {"/r/a.txt", "/r/a.json"},
                 std::nullopt}};
  return r;
}

TEST(WatchRecordText, StripsMomentsCapturesAndGaps) {
  // The expected strings are English, and the renderer uses the current language.
  SetLang("en");
  const std::string text = RenderWatchText(twoTargets());
  // The strip fragments span both rows, so they also check the hour labels and the wrap after 10 +
  // 3 + 47 = 60 marks.
  for (const std::string& want : {
           std::string("  Watch period            : 2025-03-14 09:00:00 to "
                       "2025-03-14 10:02:00 (-03): 1 h 2 min of 3 h 0 min "
                       "planned\n"),
           std::string("  One character per minute: . clean, x some loss, X "
                       "10 % or more lost, _ not watched\n"),
           "\n  1.1.1.1          Cloudflare (control group)\n    09:00  " +
               std::string(10, '.') + "___" + std::string(47, '.') +
               "\n    10:00  ..\n",
           "\n  203.0.113.10     VANTARIUM Orlando - transit edge A\n"
           "    09:00  ...Xx.....___" +
               std::string(47, '.') + "\n    10:00  ..\n",
           std::string("  09:03:12-09:04:40 (1 min 28 s) ORLANDO 203.0.113.10 "
                       "23 % loss, full test taken\n"),
           std::string("  10:01:00-10:02:00 (1 min 0 s) control group 100 % "
                       "loss, no full test (one per 10 min at most) (still "
                       "going on when the watch ended)\n"),
           std::string("  09:03:21  CRITICAL\n            /r/a.txt\n"
                       "            /r/a.json\n"),
           std::string("  09:10-09:13 (3 min 0 s)\n"),
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
  }
}

TEST(WatchRecordJSON, MinutesMomentsAndGaps) {
  JSONDocument doc = RenderWatchJSON(twoTargets());
  ASSERT_FALSE(doc.Failure);
  // The fragment with three nulls ends in an opening brace, which shows that the array goes on
  // with objects after the gap.
  for (const char* want : {
           "\"kind\": \"watch\"",
           "\"start_utc\": \"2025-03-14 12:00:00 UTC\"",
           "\"watched_s\": 3720",
           "{\n          \"sent\": 60,\n          \"lost\": 14,\n"
           "          \"avg_ms\": 12,\n          \"max_ms\": 15\n        }",
           "        null,\n        null,\n        null,\n        {",
           "\"reason\": \"LOSS\",\n      \"target\": \"203.0.113.10\"",
           "\"reason\": \"CONTROL_LOSS\",\n      \"target\": null",
           "\"capture\": 0,\n      \"not_captured\": null",
           "\"capture\": null,\n      \"not_captured\": \"COOLDOWN\"",
           "\"from_utc\": \"2025-03-14 12:10:00 UTC\",\n      \"to_utc\": "
           "\"2025-03-14 12:13:00 UTC\",\n      \"minutes\": 3",
       }) {
    EXPECT_NE(doc.Bytes.find(want), std::string::npos) << want << "\nin\n"
                                                       << doc.Bytes;
  }
}

}  // namespace
}  // namespace diag

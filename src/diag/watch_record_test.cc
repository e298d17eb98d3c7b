/*
 * Checks how a watch record is told, as text and as JSON, against figures set by hand. Small
 * tables cover the pieces the text is made of: the strip of marks, the length of a span and the
 * wrapping of lines. The larger tests start from the record twoTargets builds, change it where a
 * case needs it, render it whole and look for expected passages in the result. A change to that
 * shared record therefore touches the expected strings of several tests. The last test builds a
 * week of data to put a bound on the size of the JSON.
 */
#include "diag/watch_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

// Round trips are set only when at least one echo was answered. With all lost, or none sent, both
// stay 0, and the JSON is expected to give the median of a minute without echoes as null, not 0.
WatchMinute minute(int64_t sent, int64_t lost) {
  WatchMinute m;
  m.Sent = sent;
  m.Lost = lost;
  m.MedianMs = sent > lost ? 12 : 0;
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
  // The rows on either side of the heavy mark: 5 of 60 is 8.3 %, still "x", and 6 of 60 is exactly
  // 10 %, already "X". The count decides the strip's length, not the list: a longer list is cut
  // and a shorter one is filled with "_".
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

TEST(SpanText, Table) {
  EXPECT_EQ(SpanText(0), "0 s");
  EXPECT_EQ(SpanText(59), "59 s");
  EXPECT_EQ(SpanText(148), "2 min 28 s");
  EXPECT_EQ(SpanText(3600), "1 h 0 min");
  // From an hour on the seconds are dropped, not rounded in: the 9 s here do not show.
  EXPECT_EQ(SpanText(8 * 3600 + 5 * 60 + 9), "8 h 5 min");
}

// Lines break at blanks, never between a number and its unit, and never
// past the width.
TEST(Hanging, Table) {
  struct Row {
    std::string text;
    int64_t width;
    std::string want;
  } rows[] = {
      {"short", 20, "  short"},
      {"one two three four", 12, "  one two\n    three\n    four"},
      {"lost over 8 s", 14, "  lost over\n    8 s"},
      {"lost (23 %)", 10, "  lost\n    (23 %)"},
      {"a (1 min 28 s)", 10, "  a (1 min\n    28 s)"},
      {"unbreakable_long_word next", 10, "  unbreakable_long_word\n    next"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Hanging(r.text, r.width, "  ", "    "), r.want);
  }
}

// 2025-03-14 09:00:00 in the tests' zone (-03).
constexpr std::time_t kStart = 1741953600;

// The record the rendering tests share: 62 minutes watched of three hours planned, with one moment
// that ended and one still open. The strips come from Minutes while each moment carries its own
// figures, so a change to one does not carry over to the other.
WatchRecord twoTargets() {
  WatchRecord r;
  r.Machine = "pc-01";
  r.System = "linux/amd64";
  r.Language = "en";
  // StartZone is left empty, so the text shows times in the tests' zone: this start reads 09:00:00
  // there and 12:00:00 UTC in the JSON.
  r.Start = kStart;
  r.PlannedS = 3 * 3600;
  r.WatchedS = 62 * 60;
  r.Finished = true;
  r.Targets = {{"1.1.1.1", "control", "Cloudflare", "", false},
               {"203.0.113.10", "orlando", "VANTARIUM Orlando - transit edge A",
                "tgt.orl.edge_a", true}};
  std::vector<WatchMinute> control(62, minute(60, 0));
  std::vector<WatchMinute> orlando(62, minute(60, 0));
  // One minute of each kind of loss: 14 of 60 is 23 %, marked "X", and 2 of 60 is 3 %, marked "x".
  orlando[3] = minute(60, 14);
  orlando[4] = minute(60, 2);
  // Both targets must be empty here: a minute counts as not watched only when no target was
  // watched in it. With one of them still pinging, the gap from 09:10 to 09:13 would not be
  // listed.
  for (int m = 10; m < 13; ++m) control[m] = orlando[m] = minute(0, 0);
  r.Minutes = {control, orlando};

  BadMoment moment;
  moment.StartS = 3 * 60 + 12;
  moment.NoticedS = 3 * 60 + 20;
  moment.EndS = 4 * 60 + 40;
  moment.Trigger.Reason = BadReason::kLoss;
  moment.Trigger.Target = 1;
  // In order: sent, lost, slow and the longest round trip in ms. 3 lost of 8 is 37.5 %, which the
  // JSON gives as it is and the text rounds to 38 %.
  moment.Trigger.Echoes = {8, 3, 0, 15};
  moment.Trigger.SpanS = 8;
  // One part: the target's index, its echoes over the whole moment, those of its worst window, and
  // the second that window starts. 20 of 88 is 22.7 %, told as 23 % in the text; 12 of 30 is 40 %.
  moment.Parts = {{1, {88, 20, 0, 15}, {30, 12, 0, 15}, 3 * 60 + 15}};
  // An index into Captures, so 0 is a test that was taken, not the lack of one.
  moment.Capture = 0;

  // EndS is not set, which makes this moment ongoing: it is shown up to the end of the watch, from
  // 61 to 62 minutes, so it lasts 60 s.
  BadMoment later;
  later.StartS = 61 * 60;
  later.NoticedS = 61 * 60 + 8;
  later.NoCapture = CaptureSkipped::kCooldown;
  // No target is given, here or in the part below: that stands for the control group, null as the
  // JSON's target.
  later.Trigger.Reason = BadReason::kControlLoss;
  later.Trigger.Echoes = {24, 24, 0, 0};
  later.Trigger.SpanS = 8;
  later.Parts = {{std::nullopt, {180, 180, 0, 0}, {90, 90, 0, 0}, 61 * 60}};
  r.Moments = {moment, later};
  r.Captures = {{3 * 60 + 21,
                 State::kCritical,
                 false,
                 {"/r/a.txt", "/r/a.json"},
                 std::nullopt}};
  return r;
}

TEST(WatchRecordText, StripsMomentsWithTheirFiguresCapturesAndGaps) {
  SetLang("en");
  const std::string text = RenderWatchText(twoTargets());
  // Continuation lines start in the column where the figures do: 6 blanks, 12 characters of
  // address and 5 blanks make 23.
  const std::string under(23, ' ');
  // A strip takes one line per hour: 10 marks, 3 unwatched and 47 more fill the 60 minutes from
  // 09:00, and the last 2 go under 10:00.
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
           // The moment, what set it off, then each part's own figures.
           "\n  09:03:12-09:04:40 (1 min 28 s) ORLANDO 203.0.113.10 23 % of "
           "88 pings lost,\n      full test taken\n"
           "      seen first at 09:03:20: ORLANDO 203.0.113.10 38 % of 8 "
           "pings lost over\n        8 s\n"
           "      203.0.113.10     88 pings, 20 lost (23 %)\n" +
               under + "worst 30 s from 09:03:15: 12 of 30 lost\n",
           "\n  10:01:00-10:02:00 (1 min 0 s) control group 100 % of 180 "
           "pings lost, no full\n      test (one per 10 min at most) (still "
           "going on when the watch ended)\n"
           "      seen first at 10:01:08: control group 100 % of 24 pings "
           "lost over 8 s\n"
           "      control group    180 pings, 180 lost (100 %)\n" +
               under + "worst 30 s from 10:01:00: 90 of 90 lost\n",
           std::string("  09:03:21  CRITICAL\n            /r/a.txt\n"
                       "            /r/a.json\n"),
           std::string("  09:10:00-09:13:00 (3 min 0 s)\n"),
       }) {
    // Each passage is looked for anywhere in the text, so the order of the passages among
    // themselves is not checked. The whole text is printed on a failure.
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
  }
}

// The watch did not ping while the full test ran: a moment whose end fell
// then says it is not known, those seconds are listed as not watched, and
// a minute mostly not watched is marked so in the strips.
TEST(WatchRecordText, AMomentWhoseEndFellInAFullTest) {
  SetLang("en");
  WatchRecord r = twoTargets();
  // The moment now ends with the pause, at 225 s, and was last seen bad as the pause began, at 200
  // s. From its start at 192 s it lasts 33 s.
  r.Moments[0].EndS = 3 * 60 + 45;
  r.Moments[0].BadUntilS = 3 * 60 + 20;
  // The second pause takes 40 s of minute 20, more than half, so its mark becomes "_" although its
  // 60 echoes are still in the record. The first takes only 25 s of minute 3, which keeps its "X".
  r.Paused = {{3 * 60 + 20, 3 * 60 + 45}, {20 * 60, 20 * 60 + 40}};
  std::string text = RenderWatchText(r);
  // The moment's line is wrapped; read it whole.
  for (size_t at; (at = text.find("\n      ")) != std::string::npos;) {
    text.replace(at, 7, " ");
  }
  for (const std::string& want : {
           std::string("\n  09:03:12-09:03:45 (33 s) ORLANDO 203.0.113.10 23 % "
                       "of 88 pings lost, full test taken (its end is not "
                       "known: bad at least until 09:03:20, then not watched "
                       "until 09:03:45) seen first at"),
           "    09:00  ...Xx.....___" + std::string(7, '.') + "_" +
               std::string(39, '.') + "\n",
           std::string("  09:03:20-09:03:45 (25 s)\n"
                       "  09:10:00-09:13:00 (3 min 0 s)\n"
                       "  09:20:00-09:20:40 (40 s)\n"),
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
  }
  const JSONDocument doc = RenderWatchJSON(r);
  for (const std::string& want : {
           std::string("\"bad_at_least_until_utc\": \"2025-03-14 12:03:20 "
                       "UTC\""),
           std::string("\"from_utc\": \"2025-03-14 12:03:20 UTC\",\n"
                       "      \"to_utc\": \"2025-03-14 12:03:45 UTC\",\n"
                       "      \"seconds\": 25"),
       }) {
    EXPECT_NE(doc.Bytes.find(want), std::string::npos) << want << "\nin\n"
                                                       << doc.Bytes;
  }
}

// The minutes as one list of numbers per target and field, one entry per
// minute; the moments with what set them off and each part's figures.
TEST(WatchRecordJSON, ListsPerTargetAndMomentsWithTheirFigures) {
  JSONDocument doc = RenderWatchJSON(twoTargets());
  ASSERT_FALSE(doc.Failure);
  std::string sent, lost, median;
  // Builds the expected lists minute by minute. The gap has 0 sent and 0 lost but no median, while
  // minutes 3 and 4 keep a median of 12 because some of their echoes were answered.
  for (int m = 0; m < 62; ++m) {
    const bool gap = m >= 10 && m < 13;
    const char* sep = m ? "," : "";
    sent += sep + std::string(gap ? "0" : "60");
    lost += sep + std::string(m == 3 ? "14" : m == 4 ? "2" : "0");
    median += sep + std::string(gap ? "null" : "12");
  }
  // Shares of loss are kept to a tenth here, 22.7 where the text says 23 %. The trigger's site is
  // null even when its target is known; the part names the site.
  for (const std::string& want : {
           std::string("\"kind\": \"watch\""),
           std::string("\"start_utc\": \"2025-03-14 12:00:00 UTC\""),
           std::string("\"watched_s\": 3720"),
           std::string("\"minutes\": 62"),
           "\"ip\": \"203.0.113.10\",\n      \"site\": \"orlando\",\n"
           "      \"label\": \"VANTARIUM Orlando - transit edge A\",\n"
           "      \"sent\": [" +
               sent + "],\n      \"lost\": [" + lost +
               "],\n      \"median_ms\": [" + median + "],",
           std::string(
               "\"noticed_utc\": \"2025-03-14 12:03:20 UTC\",\n"
               "      \"trigger\": {\n"
               "        \"reason\": \"LOSS\",\n"
               "        \"target\": \"203.0.113.10\",\n"
               "        \"site\": null,\n"
               "        \"sent\": 8,\n"
               "        \"lost\": 3,\n"
               "        \"loss_pct\": 37.5,\n"
               "        \"slow\": 0,\n"
               "        \"span_s\": 8\n"
               "      },\n"
               "      \"parts\": [\n"
               "        {\n"
               "          \"target\": \"203.0.113.10\",\n"
               "          \"site\": \"orlando\",\n"
               "          \"sent\": 88,\n"
               "          \"lost\": 20,\n"
               "          \"loss_pct\": 22.7,\n"
               "          \"slow\": 0,\n"
               "          \"max_ms\": 15,\n"
               "          \"worst\": {\n"
               "            \"start_utc\": \"2025-03-14 12:03:15 UTC\",\n"
               "            \"span_s\": 30,\n"
               "            \"sent\": 30,\n"
               "            \"lost\": 12,\n"
               "            \"loss_pct\": 40,\n"
               "            \"slow\": 0\n"
               "          }\n"
               "        }\n"
               "      ],\n"
               "      \"capture\": 0,\n"
               "      \"not_captured\": null"),
           std::string("\"duration_s\": 60,\n      \"ongoing\": true,"),
           std::string("\"reason\": \"CONTROL_LOSS\",\n"
                       "        \"target\": null,\n        \"site\": null,"),
           std::string("\"target\": null,\n          \"site\": \"control\",\n"
                       "          \"sent\": 180,"),
           std::string(
               "\"capture\": null,\n      \"not_captured\": \"COOLDOWN\""),
           std::string("\"from_utc\": \"2025-03-14 12:10:00 UTC\",\n"
                       "      \"to_utc\": \"2025-03-14 12:13:00 UTC\",\n"
                       "      \"seconds\": 180"),
       }) {
    EXPECT_NE(doc.Bytes.find(want), std::string::npos) << want << "\nin\n"
                                                       << doc.Bytes;
  }
}

// A week of nine targets, every minute watched with round trips of three
// digits: the JSON stays under 2 MB.
TEST(WatchRecordJSON, AWeekStaysUnderTwoMegabytes) {
  WatchRecord r = twoTargets();
  // Moments name their targets by index, so they go when the targets are replaced. Targets and
  // Minutes are then filled together, one list per target in the same order.
  r.Moments.clear();
  r.Targets.clear();
  r.Minutes.clear();
  r.WatchedS = r.PlannedS = 7 * 86400;
  for (int t = 0; t < 9; ++t) {
    r.Targets.push_back({"203.0.113." + std::to_string(10 + t),
                         t < 3 ? "control" : "orlando", "x", "", false});
    // 10080 minutes, as many as WatchedS covers. Nine targets make 90720 entries, which leaves
    // about 22 bytes for all the numbers of one target's minute.
    std::vector<WatchMinute> minutes(7 * 1440);
    for (size_t m = 0; m < minutes.size(); ++m) {
      minutes[m].Sent = 60;
      minutes[m].Lost = static_cast<int64_t>(m % 7 == 0);
      // Medians run from 100.123 to 456.283 and the longest round trips up to 579.739, so every
      // one has three digits before the point.
      minutes[m].MedianMs = 100.123 + static_cast<double>(m % 97) * 3.71;
      minutes[m].MaxMs = minutes[m].MedianMs + 123.456;
    }
    r.Minutes.push_back(minutes);
  }
  const JSONDocument doc = RenderWatchJSON(r);
  // Must hold before the size is looked at: a rendering that failed with few or no bytes would
  // pass an upper bound.
  ASSERT_FALSE(doc.Failure);
  EXPECT_LT(doc.Bytes.size(), 2000000u);
}

}  // namespace
}  // namespace diag

#include "diag/watch_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

using test::Minute;

TEST(WatchStrip, OneMarkPerMinute) {
  struct Row {
    const char* name;
    std::vector<WatchMinute> minutes;
    int64_t count;
    std::string strip;
  };
  const Row rows[] = {
      {"nothing yet", {}, 0, ""},
      {"clean", {Minute(60, 0), Minute(1, 0)}, 2, ".."},
      {"one lost of 60 is some loss", {Minute(60, 1)}, 1, "x"},
      {"just under 10 % is some loss", {Minute(60, 5)}, 1, "x"},
      {"10 % is heavy", {Minute(60, 6)}, 1, "X"},
      {"all lost is heavy", {Minute(60, 60)}, 1, "X"},
      {"a minute without echoes was not watched",
       {Minute(60, 0), Minute(0, 0), Minute(55, 0)},
       3,
       "._."},
      {"minutes past the last one were not watched",
       {Minute(60, 0)},
       4,
       ".___"},
      {"only the minutes asked for", {Minute(60, 0), Minute(60, 30)}, 1, "."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WatchStrip(row.minutes, row.count), row.strip);
  }
}

TEST(WatchRecordText, StripsMomentsWithTheirFiguresCapturesAndGaps) {
  SetLang("en");
  const std::string text = RenderWatchText(test::WatchOfTwoTargets());
  const std::string under(24, ' ');
  for (const std::string& want : {
           // The period wrapped under its value, the legend under its
           // margin, within 78 columns.
           std::string("  Watch period            : 2025-03-14 09:00:00 to "
                       "2025-03-14 10:02:00 (-03):\n"
                       "                            1 h 2 min of 3 h "
                       "planned\n"),
           std::string("  One character per minute: . clean, x some loss, X "
                       "10.0% or more lost, _ not\n  watched\n"),
           "\n  1.1.1.1          Cloudflare (control group)\n    09:00  " +
               std::string(10, '.') + "___" + std::string(47, '.') +
               "\n    10:00  ..\n",
           "\n  203.0.113.10     VANTARIUM Orlando - transit edge A\n"
           "    09:00  ...Xx.....___" +
               std::string(47, '.') + "\n    10:00  ..\n",
           // The moment, what set it off, then each part's own figures.
           "\n  09:03:12-09:04:40 (1 min 28 s) ORLANDO 203.0.113.10 22.7% of "
           "88 pings lost,\n      full test taken\n"
           "      seen first at 09:03:20: ORLANDO 203.0.113.10 37.5% of 8 "
           "pings lost over\n        8 s\n"
           "      203.0.113.10      88 pings, 20 lost (22.7%)\n" +
               under + "worst 30 s from 09:03:15: 12 of 30 lost\n",
           "\n  10:01:00-10:02:00 (1 min) control group 100.0% of 180 "
           "pings lost, no full\n      test (one per 10 min at most) (still "
           "going on when the watch ended)\n"
           "      seen first at 10:01:08: control group 100.0% of 24 pings "
           "lost over 8 s\n"
           "      control group     180 pings, 180 lost (100.0%)\n" +
               under + "worst 30 s from 10:01:00: 90 of 90 lost\n",
           std::string("  09:03:21  CRITICAL\n            /r/a.txt\n"
                       "            /r/a.json\n"),
           std::string("  09:10:00-09:13:00 (3 min)\n"),
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
  }
}

// Each part of a moment starts its figures, and the lines under them, in
// one column in every language: past the widest name a part can have, pt
// "grupo de controle" (17 characters), after an indent of 6 and a blank.
TEST(WatchRecordText, EveryPartsFiguresStartInOneColumn) {
  for (const char* lang : {"en", "pt", "es"}) {
    SCOPED_TRACE(lang);
    SetLang(lang);
    const std::vector<std::string> lines =
        test::Lines(RenderWatchText(test::WatchOfTwoTargets()));
    int parts = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      for (const std::string& name :
           {std::string("203.0.113.10"), T("watch.control")}) {
        const std::string& line = lines[i];
        if (line.rfind("      " + name + " ", 0) != 0) continue;
        ++parts;
        EXPECT_EQ(line.find_first_not_of(' ', 6 + name.size()), 24u) << line;
        EXPECT_EQ(lines[i + 1].find_first_not_of(' '), 24u) << lines[i + 1];
      }
    }
    EXPECT_EQ(parts, 2);
  }
  SetLang("en");
}

// A moment still bad at the end of what the record covers: in the record
// of a watch that goes on it was still bad when the record was written,
// never "when the watch ended", which the record's heading contradicts.
TEST(WatchRecordText, AnOpenMomentSaysWhenItWasStillGoingOn) {
  SetLang("en");
  const std::string ended = "(still going on when the watch ended)";
  const std::string written = "(still going on when this record was written)";
  const struct {
    const char* name;
    bool finished, interrupted;
    std::string want, never;
  } rows[] = {
      {"the watch ended", true, false, ended, written},
      {"the watch was stopped", true, true, ended, written},
      {"the watch goes on", false, false, written, ended},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WatchRecord r = test::WatchOfTwoTargets();
    r.Finished = row.finished;
    r.Interrupted = row.interrupted;
    std::string text = RenderWatchText(r);
    // The moment's line is wrapped; read it whole.
    for (size_t at; (at = text.find("\n      ")) != std::string::npos;) {
      text.replace(at, 7, " ");
    }
    EXPECT_NE(text.find(row.want), std::string::npos) << text;
    EXPECT_EQ(text.find(row.never), std::string::npos) << text;
  }
}

// The watch did not ping while the full test ran: a moment whose end fell
// then says it is not known, those seconds are listed as not watched, and
// a minute mostly not watched is marked so in the strips.
TEST(WatchRecordText, AMomentWhoseEndFellInAFullTest) {
  SetLang("en");
  std::string text = RenderWatchText(test::WatchOfTwoTargetsWithPauses());
  // The moment's line is wrapped; read it whole.
  for (size_t at; (at = text.find("\n      ")) != std::string::npos;) {
    text.replace(at, 7, " ");
  }
  for (const std::string& want : {
           std::string(
               "\n  09:03:12-09:03:45 (33 s) ORLANDO 203.0.113.10 "
               "22.7% of 88 pings lost, full test taken (its end is not "
               "known: bad at least until 09:03:20, then not watched "
               "until 09:03:45) seen first at"),
           "    09:00  ...Xx.....___" + std::string(7, '.') + "_" +
               std::string(39, '.') + "\n",
           std::string("  09:03:20-09:03:45 (25 s)\n"
                       "  09:10:00-09:13:00 (3 min)\n"
                       "  09:20:00-09:20:40 (40 s)\n"),
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
  }
}

}  // namespace
}  // namespace diag

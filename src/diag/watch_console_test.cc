/*
 * Feeds hand-made records to the console and checks the text it leaves in a string stream. The
 * display's second argument decides the mode: empty stands for no terminal, a function gives the
 * terminal's width. Two helpers build the shared record and a moment on it, whose parts point at
 * the record's targets by index.
 */
#include "diag/watch_console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

// 2025-03-14 09:00:00 in the tests' zone (-03).
constexpr std::time_t kStart = 1741953600;

// Target 0 is the control group; 1 and 2 are the two Orlando addresses the moment below refers to.
WatchRecord record() {
  WatchRecord r;
  r.Language = "en";
  r.Start = kStart;
  r.PlannedS = 8 * 3600;
  r.WatchedS = 3600;
  r.Targets = {{"1.1.1.1", "control", "Cloudflare", "", false},
               {"203.0.113.10", "orlando", "x", "", true},
               {"203.0.113.11", "orlando", "x", "", true}};
  return r;
}

// Both Orlando addresses, 09:26:26 to 09:27:08, noticed at 09:26:31.
BadMoment siteMoment() {
  // Times are seconds from the start of the watch: 26 * 60 + 26 is 1586, or 09:26:26, and the end
  // at 1628 makes the moment 42 s long.
  BadMoment m;
  m.StartS = 26 * 60 + 26;
  m.NoticedS = 26 * 60 + 31;
  m.EndS = 27 * 60 + 8;
  m.Trigger.Reason = BadReason::kSiteLoss;
  m.Trigger.Site = "orlando";
  // What set it off: 9 of 10 echoes lost over 5 s, hence the 90.0% in the first line about it.
  m.Trigger.Echoes = {10, 9, 0, 0};
  m.Trigger.SpanS = 5;
  // The closing line sums the parts: 40 + 38 lost of 42 + 42 sent is 78 of 84, or 92.9%.
  m.Parts = {{1, {42, 40, 0, 0}, {30, 29, 0, 0}, 26 * 60 + 30},
             {2, {42, 38, 0, 0}, {30, 27, 0, 0}, 26 * 60 + 30}};
  return m;
}

TEST(WatchConsole, OneLinePerMomentAndFullTest) {
  // The expected texts are English, so each test sets the language itself and doesn't depend on
  // which ran before.
  SetLang("en");
  std::ostringstream out;
  StatusDisplay status(out, {});
  WatchConsole console(out, status, "");
  const WatchRecord r = record();
  BadMoment m = siteMoment();
  console.Began(r);
  console.MomentBegan(r, m);
  RunObserver* run = console.CaptureBegan(1, kStart + 26 * 60 + 31);
  ASSERT_NE(run, nullptr);
  run->PhaseBegan(Phase::kDatacenters, 6);  // not on a terminal: nothing shows
  Report report;
  report.OverallState = State::kCritical;
  console.CaptureEnded(report, {0, State::kCritical, false, {"/r/a.txt"}, {}});
  // This is an index into the captures, so 0 means the first full test was taken, not that none
  // was.
  m.Capture = 0;
  console.MomentEnded(r, m);
  const std::string text = out.str();
  // Some lines open with the wall clock at the time of the test, which can't be known beforehand.
  // Fragments are therefore searched for, and those begin just after the clock.
  for (const std::string& want : {
           std::string("  Watching for 8 h, until 2025-03-14 17:00:00: one "
                       "ping a second to each\n    address."),
           std::string("\n\n  09:26:31 bad moment: ORLANDO (2 addresses) "
                       "90.0% of 10 pings lost over 5 s\n"),
           std::string("full test now (1 of at most 6)\n"),
           std::string(" full test done: CRITICAL\n    /r/a.txt\n"),
           std::string(" bad moment over: 09:26:26-09:27:08 (42 s) ORLANDO "
                       "(2 addresses)\n    92.9% of 84 pings lost, full "
                       "test taken\n"),
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
  }
}

// The end: what was watched, each moment wrapped under its own start (its
// closing words never alone on a line a terminal broke), the files and
// whom to send them to.
TEST(WatchConsole, TheSummaryWrapsEachMomentWhole) {
  SetLang("en");
  std::ostringstream out;
  StatusDisplay status(out, {});
  WatchConsole console(out, status, "support@example.net");
  WatchRecord r = record();
  r.Interrupted = true;
  BadMoment later = siteMoment();
  // From 3540 to 3600 s is exactly one minute, up to the end of the watched hour. With the
  // cooldown reason and the cut end, its line grows long enough to wrap.
  later.StartS = 59 * 60;
  later.NoticedS = 59 * 60 + 5;
  later.EndS = 60 * 60;
  later.CutByEnd = true;
  later.NoCapture = CaptureSkipped::kCooldown;
  r.Moments = {siteMoment(), later};
  r.Captures = {{0, State::kCritical, false, {"/r/a.txt", "/r/a.json"}, {}}};
  console.Ended(r, {{"/r/w.txt", "/r/w.json", "/r/w.svg"}, std::nullopt});
  // Ended prints no current time, so the whole output can be compared, blank lines and order
  // included.
  EXPECT_EQ(out.str(),
            "\n"
            "  The watch was stopped (Ctrl-C) after 1 h.\n"
            "  Watch ended after 1 h. Bad moments: 2. Full tests taken: 1.\n"
            "    09:26:26-09:27:08 (42 s) ORLANDO (2 addresses) 92.9% of 84 "
            "pings lost\n"
            "    09:59:00-10:00:00 (1 min) ORLANDO (2 addresses) 92.9% of 84 "
            "pings lost, no\n"
            "      full test (one per 10 min at most) (still going on when the "
            "watch ended)\n"
            "\n"
            "  Files to send:\n"
            "    /r/w.txt\n    /r/w.json\n    /r/w.svg\n"
            "    /r/a.txt\n    /r/a.json\n"
            "\n"
            "  Please send these files to VANTARIUM support.\n"
            "  Support contact: support@example.net\n");
}

// On a terminal: the time watched and left, the full tests so far and the
// last minute's loss per site, then for the control group; during a full
// test, its phase.
TEST(WatchConsole, StatusLine) {
  SetLang("en");
  std::ostringstream out;
  // A width of 200 columns leaves room for the entire status line, so nothing is cut.
  StatusDisplay status(out, [] { return 200; });
  WatchConsole console(out, status, "");
  WatchProgress p;
  p.ElapsedS = 61;
  p.LengthS = 3600;
  p.Captures = 1;
  // The control group is given first but must be printed last. Orlando's 24 of 240 make 10.0%, and
  // Miami, with nothing sent, shows a dash instead of 0.0%.
  p.LastMinute = {{"control", 180, 0}, {"orlando", 240, 24}, {"miami", 0, 0}};
  console.Progress(p);
  EXPECT_EQ(out.str(),
            "\r  watching for 1:01, 58:59 left | full tests 1 | last minute "
            "ORLANDO 10.0% MIAMI - control group 0.0%\x1b[K");
  // A fresh stream and display keep the first status line out of this check. CaptureBegan prints
  // its own line before the phase appears, so the text is searched, not compared whole.
  std::ostringstream out2;
  StatusDisplay status2(out2, [] { return 200; });
  WatchConsole console2(out2, status2, "");
  console2.CaptureBegan(2, kStart)->PhaseBegan(Phase::kPaths, 6);
  EXPECT_NE(out2.str().find("\r  full test 2 of at most 6 running: phase 3 "
                            "of 3\x1b[K"),
            std::string::npos)
      << out2.str();
}

}  // namespace
}  // namespace diag

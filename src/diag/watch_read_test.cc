/*
 * Checks the reader against the watch's own writer: a built record goes through JSON and back, and
 * must then render the same text, picture and JSON as the original. richWatch() supplies the
 * record with the unusual cases, and jsonOf() the document. The last test spoils that document in
 * one way per table row and expects the matching reason, so its rows depend on the exact times,
 * indexes and counts set in richWatch(). The language is shared state, which the fixture puts back
 * after each test.
 */
#include "diag/watch_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/show.h"
#include "diag/test.h"
#include "diag/watch_json.h"
#include "diag/watch_picture.h"
#include "diag/watch_text.h"

namespace diag {
namespace {

const char* const kLangs[] = {"en", "pt", "es"};

// Eight hours of the nine targets with a bad minute, a gap not watched and
// a full test; beside it a moment without a test (the limit), a slow one
// towards Miami whose full test could not be written, and one the watch's
// end cut while it lasted, with the round trips at values a tenth rounds.
WatchRecord richWatch() {
  WatchRecord r = test::WatchWithABadMinute(480, 30, 200, 230);
  r.System = "linux/amd64";
  // 28783 seconds, so the last of the 480 minutes is 17 seconds short. Rows below use times
  // between this and 28800 to fall just past the end.
  r.WatchedS = 480 * 60 - 17;
  r.Interrupted = true;
  // Neither value is a whole tenth: 61.449 rounds to 61.4 and 182.46 to 182.5. A difference in
  // rounding between the record and its copy would show in the comparison.
  r.Minutes[7][100].MedianMs = 61.449;
  r.Minutes[7][100].MaxMs = 182.46;
  // Each part is its target, the echoes of the whole moment (sent, lost, slow, highest round
  // trip), those of its worst span, and the second that span began.
  r.Moments[0].Parts = {{3, {240, 60, 0, 90.04}, {30, 12, 0, 90}, 30 * 60 + 2},
                        {4, {240, 58, 0, 90}, {30, 11, 0, 90}, 30 * 60 + 5}};
  r.Moments[0].Trigger.Echoes = {80, 20, 0, 0};
  r.Moments[0].Trigger.SpanS = 20;

  BadMoment limit;
  limit.StartS = 300 * 60 + 4;
  // Noticed 11 seconds after the start, the same length as the trigger's span below.
  limit.NoticedS = 300 * 60 + 15;
  limit.EndS = 301 * 60;
  limit.Trigger.Reason = BadReason::kControlLoss;
  limit.Trigger.Echoes = {33, 33, 0, 0};
  limit.Trigger.SpanS = 11;
  // No target here: this part is the control group together.
  limit.Parts = {{std::nullopt, {168, 160, 0, 0}, {90, 90, 0, 0}, 300 * 60}};
  limit.NoCapture = CaptureSkipped::kLimit;
  // Its end fell in seconds the watch did not ping.
  limit.BadUntilS = 300 * 60 + 15;
  // 45 seconds up to the moment's end, less than a minute, so only this list can tell of them. The
  // gap from minute 200 to 230 shows in the minutes themselves and comes first in the record's
  // not_watched.
  r.Paused = {{300 * 60 + 15, 301 * 60}};

  BadMoment slow;
  slow.StartS = 400 * 60;
  slow.NoticedS = 400 * 60 + 9;
  slow.EndS = 402 * 60 + 30;
  slow.Trigger.Reason = BadReason::kSlow;
  slow.Trigger.Target = 7;
  slow.Trigger.Echoes = {9, 0, 9, 180};
  slow.Trigger.SpanS = 9;
  slow.Parts = {{7, {150, 0, 120, 182.46}, {30, 0, 30, 182}, 400 * 60}};
  // Goes with the second capture below, taken at the second this moment was noticed and holding a
  // write error instead of files.
  slow.NoCapture = CaptureSkipped::kFailed;

  BadMoment cut;
  cut.StartS = 479 * 60 + 10;
  cut.NoticedS = 479 * 60 + 30;
  // A moment marked as cut by the end must end exactly at the seconds watched, or the reader
  // refuses it.
  cut.EndS = r.WatchedS;
  cut.CutByEnd = true;
  cut.Trigger.Reason = BadReason::kSiteLoss;
  // This trigger names a site and no target, the other way round from the slow moment's.
  cut.Trigger.Site = "miami";
  cut.Trigger.Echoes = {40, 12, 0, 0};
  cut.Trigger.SpanS = 20;
  cut.Parts = {{7, {50, 14, 0, 70}, {30, 10, 0, 70}, 479 * 60 + 10},
               {8, {50, 13, 0, 70}, {30, 9, 0, 70}, 479 * 60 + 10}};
  cut.NoCapture = CaptureSkipped::kCooldown;
  // The order fixes the indexes used by the table of faults: bad_moments[1] is the limit, [2] the
  // slow one and [3] the cut one, after the moment that was there already.
  r.Moments.push_back(limit);
  r.Moments.push_back(slow);
  r.Moments.push_back(cut);
  r.Captures[0].Files = {"/r/pc-01-a.txt", "/r/pc-01-a.json"};
  r.Captures.push_back({400 * 60 + 9,
                        State::kDegraded,
                        true,
                        {},
                        Error{ErrorOp::kWrite, "/r/b.txt", ENOSPC}});
  return r;
}

Json jsonOf(const WatchRecord& r) {
  // Parsed from the rendered bytes, so the reader gets what a saved file would hold.
  return Json::parse(RenderWatchJSON(r).Bytes);
}

class WatchReadTest : public ::testing::Test {
 protected:
  // SetLang outlasts a test, and the messages compared in the table of faults are English.
  void TearDown() override { SetLang("en"); }
};

// A record written in one language and read back shows, in every language,
// the text and the picture that the watch itself makes in that language.
TEST_F(WatchReadTest, ARecordReadBackShowsAsTheWatchInEachLanguage) {
  for (const WatchRecord& watched :
       {richWatch(), test::WatchOfMinutesWithAFullTest()}) {
    for (const char* written : kLangs) {
      SetLang(written);
      WatchRecord r = watched;
      // Kept in step with SetLang, so the document names the language it was really written in.
      r.Language = written;
      const Json doc = jsonOf(r);
      for (const char* shown : kLangs) {
        SCOPED_TRACE(std::string(written) + " shown in " + shown);
        // Set before both sides are rendered, so the copy and the original are compared in the
        // same language, whichever one the document was written in.
        SetLang(shown);
        const ReadWatchResult read = ReadWatchRecord(doc);
        ASSERT_FALSE(read.Failure) << Tell(*read.Failure);
        EXPECT_EQ(RenderWatchText(read.Record), RenderWatchText(r));
        EXPECT_EQ(RenderWatchSVG(read.Record), RenderWatchSVG(r));
        // Text and picture need not show every field; writing the copy out again also catches a
        // written field that was lost on the way.
        EXPECT_EQ(RenderWatchJSON(read.Record).Bytes, RenderWatchJSON(r).Bytes);
      }
    }
  }
}

// Read on a machine in another zone, the record's times stay on the clock
// of the machine that watched.
TEST_F(WatchReadTest, TimesStayOnTheWatchingMachinesClock) {
  const WatchRecord r = richWatch();
  // Rendered before the zone changes, as the clock to compare with.
  const std::string text = RenderWatchText(r);
  const Json doc = jsonOf(r);
  // Copied into a string, since the pointer from getenv may no longer hold after setenv.
  const std::string saved = getenv("TZ") ? getenv("TZ") : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  const ReadWatchResult read = ReadWatchRecord(doc);
  const std::string shown = read.Failure ? "" : RenderWatchText(read.Record);
  // Put back before the assertions: ASSERT_FALSE leaves the test at once, and later tests would
  // otherwise run on Tokyo time.
  setenv("TZ", saved.c_str(), 1);
  tzset();
  ASSERT_FALSE(read.Failure);
  EXPECT_EQ(shown, text);
}

// -show of a watch's record: its text on standard output, or with a folder,
// the text and the picture there, in the language asked for.
TEST_F(WatchReadTest, ShowWritesTheTextAndThePictureInTheLanguageAsked) {
  const std::string dir = ::testing::TempDir() + "/watch-show";
  // Clears what an earlier run left if it stopped at an assertion before its own cleanup, so old
  // files cannot pass for new ones.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const WatchRecord r = richWatch();
  const std::string file = dir + "/pc-01-watch.json";
  ASSERT_FALSE(WriteWholeFile(file, RenderWatchJSON(r).Bytes));
  SetLang("pt");
  const Shown out = ShowReport(file, "", "");
  ASSERT_FALSE(out.Failure) << *out.Failure;
  EXPECT_EQ(out.Text, RenderWatchText(r));
  const Shown written = ShowReport(file, dir, "");
  ASSERT_FALSE(written.Failure) << *written.Failure;
  EXPECT_EQ(ReadWholeFile(dir + "/pc-01-watch-pt.txt", 1 << 24).Bytes,
            RenderWatchText(r));
  EXPECT_EQ(ReadWholeFile(dir + "/pc-01-watch-pt.svg", 1 << 24).Bytes,
            RenderWatchSVG(r));
  // With a folder given, the text returned names the files written.
  EXPECT_NE(written.Text.find("pc-01-watch-pt.svg"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Each fault of a record, made in a whole one: refused with its reason,
// nothing read.
TEST_F(WatchReadTest, AFaultyRecordIsRefusedWhole) {
  struct Row {
    const char* name;
    std::function<void(Json&)> spoil;
    // Part of the message expected, enough to show that this fault was found and not another.
    const char* says;
  } rows[] = {
      {"another version", [](Json& j) { j["version"] = "v0.9"; }, "v0.9"},
      {"a minute list too short",
       [](Json& j) { j["targets"][3]["lost"].erase(0); }, "targets[3].lost"},
      {"more lost than sent", [](Json& j) { j["targets"][0]["lost"][5] = 61; },
       "targets[0]"},
      {"an answered minute without its round trip",
       [](Json& j) { j["targets"][0]["median_ms"][5] = nullptr; },
       "targets[0]"},
      {"a count of a billion minutes",
       [](Json& j) { j["minutes"] = 1000000000; }, "minutes"},
      {"a trigger's address not watched",
       [](Json& j) { j["bad_moments"][2]["trigger"]["target"] = "192.0.2.1"; },
       "bad_moments[2].trigger.target"},
      {"a reason this program does not know",
       [](Json& j) { j["bad_moments"][0]["trigger"]["reason"] = "NOISE"; },
       "NOISE"},
      {"a full test that is not among the tests",
       [](Json& j) { j["bad_moments"][0]["capture"] = 5; }, "bad_moments"},
      {"why no test, unknown",
       [](Json& j) { j["bad_moments"][1]["not_captured"] = "LATER"; }, "LATER"},
      {"a moment before the watch began",
       [](Json& j) {
         j["bad_moments"][0]["start_utc"] = "2020-01-01 00:00:00 UTC";
       },
       "bad_moments[0].start_utc"},
      {"a time that is no time",
       [](Json& j) { j["captures"][0]["time_utc"] = "soon"; },
       "captures[0].time_utc"},
      {"a list where an object belongs",
       [](Json& j) { j["bad_moments"][0]["trigger"] = Json::array(); },
       "bad_moments[0].trigger"},
      {"a state as a number",
       [](Json& j) { j["captures"][1]["overall_state"] = 2; },
       "captures[1].overall_state"},
      {"no targets", [](Json& j) { j.erase("targets"); }, "targets"},
      // The watch began at 12:00:00 UTC and watched until 19:59:43.
      {"a moment that ends before it starts",
       [](Json& j) {
         // Second 1740 lies within the watch, so the range check lets it pass and the comparison
         // with the start has to refuse it.
         j["bad_moments"][0]["end_utc"] = "2025-03-14 12:29:00 UTC";
       },
       "bad_moments[0].end_utc contradicts bad_moments[0].start_utc"},
      {"a moment that starts a day after its end",
       [](Json& j) {
         // 29 hours and 4 seconds after the start, far past the 28783 watched, so it is out of
         // range before the end is compared.
         j["bad_moments"][1]["start_utc"] = "2025-03-15 17:00:04 UTC";
       },
       "bad_moments[1].start_utc holds a value out of range"},
      {"a duration that is not from its start to its end",
       [](Json& j) { j["bad_moments"][0]["duration_s"] = 61; },
       "bad_moments[0].duration_s contradicts bad_moments[0].end_utc"},
      {"a moment noticed before it began",
       [](Json& j) {
         // Second 1799, one short of minute 30.
         j["bad_moments"][0]["noticed_utc"] = "2025-03-14 12:29:59 UTC";
       },
       "bad_moments[0].noticed_utc contradicts bad_moments[0].start_utc"},
      {"a moment going on that ended before the watch did",
       [](Json& j) { j["bad_moments"][0]["ongoing"] = true; },
       "bad_moments[0].end_utc contradicts watched_s"},
      {"a moment that ends after the watch",
       [](Json& j) {
         // Second 28800, 17 past the last one watched.
         j["bad_moments"][3]["end_utc"] = "2025-03-14 20:00:00 UTC";
       },
       "bad_moments[3].end_utc holds a value out of range"},
      {"a full test after the watch",
       [](Json& j) {
         j["captures"][1]["time_utc"] = "2025-03-14 20:00:00 UTC";
       },
       "captures[1].time_utc holds a value out of range"},
      {"more lost than sent in a moment",
       [](Json& j) { j["bad_moments"][0]["parts"][0]["lost"] = 241; },
       "bad_moments[0].parts[0].lost holds a value out of range"},
      {"watched longer than planned",
       [](Json& j) { j["watched_s"] = 8 * 3600 + 1; },
       "watched_s contradicts planned_s"},
      {"minutes short of the time watched", [](Json& j) { j["minutes"] = 479; },
       "minutes contradicts watched_s"},
      {"minutes past the minute begun at the writing",
       [](Json& j) { j["minutes"] = 482; }, "minutes contradicts watched_s"},
      {"an unwatched span that is not where the minutes say",
       [](Json& j) {
         // Start and length are changed together: 15:21 to 15:50 is 29 minutes, so the span agrees
         // with itself and only the targets' minutes contradict it.
         j["not_watched"][0]["from_utc"] = "2025-03-14 15:21:00 UTC";
         j["not_watched"][0]["seconds"] = 29 * 60;
       },
       "not_watched contradicts targets"},
      {"an unwatched span whose seconds do not add up to it",
       [](Json& j) { j["not_watched"][0]["seconds"] = 29 * 60; },
       "not_watched[0].seconds contradicts not_watched[0].to_utc"},
      {"a moment bad until after its end",
       [](Json& j) {
         // Second 18061, one past the moment's end at 18060.
         j["bad_moments"][1]["bad_at_least_until_utc"] =
             "2025-03-14 17:01:01 UTC";
       },
       "bad_moments[1].bad_at_least_until_utc contradicts "
       "bad_moments[1].end_utc"},
      {"an unwatched span past the minutes",
       [](Json& j) {
         // Second 28860, past the 480 * 60 = 28800 that the listed minutes cover.
         j["not_watched"][0]["to_utc"] = "2025-03-14 20:01:00 UTC";
       },
       "not_watched[0].to_utc holds a value out of range"},
      {"an unwatched span left out",
       [](Json& j) { j["not_watched"] = Json::array(); },
       "not_watched contradicts targets"},
  };
  // The unspoiled document must pass first; otherwise a row could fail for a reason that has
  // nothing to do with its change.
  const Json whole = jsonOf(richWatch());
  ASSERT_FALSE(ReadWatchRecord(whole).Failure);
  // An earlier build counted its runs not watched in minutes.
  Json earlier = whole;
  // 30 minutes are the same 1800 seconds from minute 200 to 230. The other span keeps its seconds,
  // so both forms are read in one list.
  earlier["not_watched"][0].erase("seconds");
  earlier["not_watched"][0]["minutes"] = 30;
  EXPECT_FALSE(ReadWatchRecord(earlier).Failure);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row, so that faults do not add up.
    Json j = whole;
    row.spoil(j);
    const ReadWatchResult read = ReadWatchRecord(j);
    ASSERT_TRUE(read.Failure);
    EXPECT_NE(Tell(*read.Failure).find(row.says), std::string::npos)
        << Tell(*read.Failure);
    EXPECT_TRUE(read.Record.Targets.empty());
  }
}

}  // namespace
}  // namespace diag

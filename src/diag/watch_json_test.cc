/*
 * Holds the rendered JSON to exact text: each test takes a record from a fixture, renders it and
 * searches the bytes for fragments or measures their length. Many fragments include line breaks
 * and indentation, so a change of layout or member order inside one fails the test as surely as a
 * wrong figure.
 */
#include "diag/watch_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/test.h"

namespace diag {
namespace {

// The minutes as one list of numbers per target and field, one entry per
// minute; the moments with what set them off and each part's figures.
TEST(WatchRecordJSON, ListsPerTargetAndMomentsWithTheirFigures) {
  JSONDocument doc = RenderWatchJSON(test::WatchOfTwoTargets());
  // Stops at a failed render, since searching its bytes would only bury the cause under missing
  // fragments.
  ASSERT_FALSE(doc.Failure);
  std::string sent, lost, median;
  for (int m = 0; m < 62; ++m) {
    // Minutes 10, 11 and 12 are the span not watched, 12:10:00 to 12:13:00: nothing was sent, and
    // the median has to be null, because a 0 would read as a round trip.
    const bool gap = m >= 10 && m < 13;
    const char* sep = m ? "," : "";
    sent += sep + std::string(gap ? "0" : "60");
    lost += sep + std::string(m == 3 ? "14" : m == 4 ? "2" : "0");
    median += sep + std::string(gap ? "null" : "12");
  }
  // Each fragment is looked up on its own, so the order of this list does not matter. Percentages
  // show one decimal at most: 20 lost of 88 is 22.727, written 22.7, and 12 of 30 is written 40. A
  // trigger without a site or a target must say null, not leave the member out.
  for (const std::string& want : {
           // The 3720 seconds below are 62 minutes of 60, so they include the three minutes
           // without pings.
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
  // The fixture supplies the members this test does not set; targets and minutes are refilled
  // together, one list of minutes per target.
  WatchRecord r = test::WatchOfTwoTargets();
  r.Moments.clear();
  r.Targets.clear();
  r.Minutes.clear();
  r.WatchedS = r.PlannedS = 7 * 86400;
  for (int t = 0; t < 9; ++t) {
    r.Targets.push_back({"203.0.113." + std::to_string(10 + t),
                         t < 3 ? "control" : "orlando", "x", "", false});
    // 7 * 1440 is 10 080 minutes per target, 90 720 over the nine, so the limit leaves about 22
    // bytes for all the figures of one target's minute.
    std::vector<WatchMinute> minutes(7 * 1440);
    for (size_t m = 0; m < minutes.size(); ++m) {
      minutes[m].Sent = 60;
      minutes[m].Lost = static_cast<int64_t>(m % 7 == 0);
      // Runs from 100.123 to 456.283, so that no entry is short for want of digits.
      minutes[m].MedianMs = 100.123 + static_cast<double>(m % 97) * 3.71;
      minutes[m].MaxMs = minutes[m].MedianMs + 123.456;
    }
    r.Minutes.push_back(minutes);
  }
  const JSONDocument doc = RenderWatchJSON(r);
  ASSERT_FALSE(doc.Failure);
  EXPECT_LT(doc.Bytes.size(), 2000000u);
}

// The JSON of a moment whose end fell in a full test says until when it
// was bad at least, and lists the seconds not pinged as not watched.
TEST(WatchRecordJSON, AMomentWhoseEndFellInAFullTest) {
  const JSONDocument doc = RenderWatchJSON(test::WatchOfTwoTargetsWithPauses());
  // The moment was still bad when the pings stopped, so the time it was bad until equals the start
  // of the 25 seconds not watched.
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

}  // namespace
}  // namespace diag

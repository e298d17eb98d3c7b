/*
 * Compares whole status lines with the expected text, across the three phases, three languages and
 * both forms of the time. The rows also hold the edge cases: 5900 ms is cut to 0:05, not rounded
 * up, 3723 s brings in the hours as 1:02:03, and -3 s left shows as 0:00.
 */
#include "diag/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ProgressAt;

TEST(StatusLineTest, WhatRunsHowFarAndHowLong) {
  struct Row {
    const char* lang;
    RunProgress p;
    std::chrono::nanoseconds elapsed, left;
    std::string want;
  } rows[] = {
      {"en", ProgressAt(Phase::kControl, 1, 3, 0, 0, ""), seconds(7),
       milliseconds(5900),
       "[1/3] addresses 1/3 | 0:07 elapsed, about 0:05 left"},
      {"en", ProgressAt(Phase::kDatacenters, 0, 6, 0, 0, ""), seconds(72),
       seconds(151), "[2/3] addresses 0/6 | 1:12 elapsed, about 2:31 left"},
      {"en", ProgressAt(Phase::kPaths, 0, 0, 2, 6, "203.0.113.12"),
       seconds(3723), seconds(0),
       "[3/3] tracing the path to 203.0.113.12, paths 2/6 | 1:02:03 elapsed, "
       "about 0:00 left"},
      {"en", ProgressAt(Phase::kPaths, 14, 31, 2, 6, ""), seconds(59),
       seconds(-3),
       "[3/3] hops 14/31, paths 2/6 | 0:59 elapsed, about 0:00 left"},
      {"pt", ProgressAt(Phase::kPaths, 14, 31, 2, 6, ""), seconds(60),
       seconds(61),
       "[3/3] hops 14/31, trajetos 2/6 | 1:00 decorridos, faltam cerca de "
       "1:01"},
      {"es", ProgressAt(Phase::kControl, 3, 3, 0, 0, ""), seconds(1),
       seconds(2),
       "[1/3] direcciones 3/3 | 0:01 transcurridos, faltan unos 0:02"},
  };
  for (const Row& r : rows) {
    SetLang(r.lang);
    // The row is const, so its times go into a copy.
    RunProgress p = r.p;
    p.Elapsed = r.elapsed;
    p.Left = r.left;
    EXPECT_EQ(StatusLine(p), r.want);
  }
  // The language outlasts the loop, and the last row would leave Spanish to tests that run later
  // in this process.
  SetLang("en");
}

}  // namespace
}  // namespace diag

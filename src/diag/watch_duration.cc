/*
 * Turns text such as 1h30m into seconds and words the message when it cannot be accepted. The
 * parser takes one number and its unit off the front at a time and stops at the first malformed
 * part; the bounds are checked only on the finished sum. The caller hands the resulting problem
 * back with the same text to get the message.
 */
#include "diag/watch_duration.h"

#include <cstdint>

#include "diag/i18n.h"

namespace diag {
namespace {

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

WatchDuration ParseWatchDuration(std::string_view text) {
  constexpr std::string_view kUnits = "hms";
  // In the order of kUnits, as one index serves both.
  constexpr int64_t kSecondsPer[] = {3600, 60, 1};
  // Anything beyond this is far past the longest watch, and stopping here
  // keeps the sum from overflowing whatever the digits say.
  constexpr int64_t kCeiling = int64_t{1} << 40;
  WatchDuration out;
  if (text.empty()) {
    out.Problem = WatchDurationProblem::kMalformed;
    return out;
  }
  int64_t total = 0;
  size_t nextUnit = 0;  // units come in the order h, m, s
  while (!text.empty()) {
    int64_t number = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      // Further digits are still consumed but no longer added, so the number stays under about ten
      // times the ceiling.
      if (number < kCeiling) number = number * 10 + (text[digits] - '0');
      ++digits;
    }
    // Either no number stands here, or the text ends before its unit.
    if (digits == 0 || digits == text.size()) {
      out.Problem = WatchDurationProblem::kMalformed;
      return out;
    }
    // The search starts after the last unit used, so in "30m1h" the h is no longer found, nor the
    // second m in "1m1m".
    const size_t unit = kUnits.find(text[digits], nextUnit);
    if (unit == std::string_view::npos) {
      out.Problem = WatchDurationProblem::kMalformed;
      return out;
    }
    nextUnit = unit + 1;
    if (number < kCeiling) total += number * kSecondsPer[unit];
    // Pinned to the ceiling, a huge value ends as too long and not as malformed.
    if (total > kCeiling || number >= kCeiling) total = kCeiling;
    text.remove_prefix(digits + 1);
  }
  out.Length = std::chrono::seconds(total);
  if (out.Length < kShortestWatch) {
    out.Problem = WatchDurationProblem::kTooShort;
  } else if (out.Length > kLongestWatch) {
    out.Problem = WatchDurationProblem::kTooLong;
  }
  return out;
}

std::string WatchDurationMessage(std::string_view text,
                                 WatchDurationProblem problem) {
  switch (problem) {
    case WatchDurationProblem::kNone:
      return "";
    case WatchDurationProblem::kMalformed:
      return T("opt.watch.malformed", quoted(text));
    case WatchDurationProblem::kTooShort:
      return T("opt.watch.short", quoted(text));
    case WatchDurationProblem::kTooLong:
      return T("opt.watch.long", quoted(text));
  }
  return "";
}

}  // namespace diag

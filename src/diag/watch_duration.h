// How long a watch lasts, as written on the command line: "45s", "90m",
// "8h", "1h30m".
#ifndef DIAG_WATCH_DURATION_H_
#define DIAG_WATCH_DURATION_H_

#include <chrono>
#include <string>
#include <string_view>

namespace diag {

// The bounds of a watch: long enough to see a minute, short enough that
// its record stays small and somebody still reads it.
inline constexpr std::chrono::seconds kShortestWatch{60};
inline constexpr std::chrono::seconds kLongestWatch{7 * 24 * 3600};

enum class WatchDurationProblem {
  kNone,
  kMalformed,  // not one or more <number><unit> with the units h, m, s
  kTooShort,   // under kShortestWatch
  kTooLong,    // over kLongestWatch
};

struct WatchDuration {
  std::chrono::seconds Length{0};
  WatchDurationProblem Problem = WatchDurationProblem::kNone;
};

// Reads |text|: one or more whole numbers, each followed by its unit (h, m
// or s), the units in that order and each at most once ("1h30m", "2m30s").
// No sign, no blanks, no fractions.
WatchDuration ParseWatchDuration(std::string_view text);

// The one-line message an option error shows for a problem with |text|, in
// the current language.
std::string WatchDurationMessage(std::string_view text,
                                 WatchDurationProblem problem);

}  // namespace diag

#endif  // DIAG_WATCH_DURATION_H_

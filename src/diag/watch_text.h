// The watch's record as text for a person: the watch's heading, one strip
// of characters per target (a character a minute), the bad moments with
// their own figures, the full tests taken and the spans not watched.
#ifndef DIAG_WATCH_TEXT_H_
#define DIAG_WATCH_TEXT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diag/watch_record.h"

namespace diag {

// The marks of the strips.
inline constexpr char kMarkClean = '.';
inline constexpr char kMarkSomeLoss = 'x';
inline constexpr char kMarkHeavyLoss = 'X';  // kHeavyLossPct or more lost
inline constexpr char kMarkNotWatched = '_';
inline constexpr int64_t kHeavyLossPct = 10;

// One character per minute for the first |count| minutes of |minutes|
// (minutes past its end were not watched, as are those of which at least
// half lies in |notWatched|).
std::string WatchStrip(
    const std::vector<WatchMinute>& minutes, int64_t count,
    const std::vector<std::pair<int64_t, int64_t>>& notWatched = {});

std::string RenderWatchText(const WatchRecord& record);

}  // namespace diag

#endif  // DIAG_WATCH_TEXT_H_

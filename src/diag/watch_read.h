// A watch's JSON record read back into the record it was written from, so
// that its text and its picture can be made again in any language. The
// document is checked against the shape the record needs, bounds included,
// before anything is made of it.
#ifndef DIAG_WATCH_READ_H_
#define DIAG_WATCH_READ_H_

#include <optional>

#include "diag/json_read.h"
#include "diag/watch_record.h"

namespace diag {

// Far beyond what a watch writes (7 days, nine targets), near enough that
// a record claiming more is refused before it costs memory.
inline constexpr int64_t kMaxWatchMinutes = int64_t{14} * 1440;
inline constexpr int64_t kMaxWatchTargets = 64;
inline constexpr int64_t kMaxWatchMoments = 100000;

struct ReadWatchResult {
  WatchRecord Record;
  // Why the document is not a watch record this program can show; Record
  // is empty then.
  std::optional<Wording> Failure;
};

// Whether |root| says it is a watch's record ("kind": "watch").
bool IsWatchRecord(const Json& root);

// The record in |root|, a document that the watch's JSON writer makes.
// Every text of it is taken as it is; where it is shown, control characters
// and invalid bytes must be escaped.
ReadWatchResult ReadWatchRecord(const Json& root);

}  // namespace diag

#endif  // DIAG_WATCH_READ_H_

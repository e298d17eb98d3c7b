// The watch's own record: per target per minute what was sent and lost and
// how long the answers took, the bad moments with their own figures, the
// full tests taken and the minutes not watched. Its words are
// watch_words.h; it is told as text for a person (watch_text.h), as JSON for
// support's tools (watch_json.h) and as a picture (watch_picture.h).
#ifndef DIAG_WATCH_RECORD_H_
#define DIAG_WATCH_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag/error.h"
#include "diag/report.h"
#include "diag/watch_timeline.h"

namespace diag {

// A full test the watch took, |AtS| seconds after it began.
struct WatchCapture {
  int64_t AtS = 0;
  State OverallState = State::kOk;
  bool Interrupted = false;
  std::vector<std::string> Files;  // the reports written, text first
  std::optional<Error> WriteError;
};

struct WatchRecord {
  std::string Machine;
  std::string System;
  std::string Language;
  std::time_t Start = 0;
  // The clock the record's times are shown on: a record read back keeps
  // the zone of the machine that watched; otherwise this machine's.
  std::optional<Zone> StartZone;
  int64_t PlannedS = 0;
  int64_t WatchedS = 0;   // from the start to the latest writing
  bool Finished = false;  // the watch has ended
  bool Interrupted = false;
  std::vector<Target> Targets;                    // in the timeline's order
  std::vector<std::vector<WatchMinute>> Minutes;  // per target
  std::vector<BadMoment> Moments;
  std::vector<WatchCapture> Captures;
  // The seconds the watch did not ping (a full test ran, the clock
  // jumped), each [from, to).
  std::vector<std::pair<int64_t, int64_t>> Paused;
  // For a watch short enough, per target its echoes in bins of BinS
  // seconds beside its minutes (FineBinSeconds); none with a BinS of 60.
  int64_t BinS = 60;
  std::vector<std::vector<WatchMinute>> Bins;
};

// The record of |timeline| so far, with everything else left to the caller.
WatchRecord RecordOf(const WatchTimeline& timeline);

// The minutes the record covers: the watch's length so far, or more where
// a target has later minutes.
int64_t MinuteCount(const WatchRecord& record);
// The fine bins the record covers, the same way; 0 without fine bins.
int64_t FineBinCount(const WatchRecord& record);
// The spans not watched, in seconds [from, to), in order: the seconds the
// watch did not ping and the minutes in which no target was watched.
std::vector<std::pair<int64_t, int64_t>> NotWatched(const WatchRecord& record);

// The address and the site of a moment's |target|; none (or one the record
// does not hold) is the control group: no address, the site "control".
std::string AddressOf(const WatchRecord& record, std::optional<size_t> target);
std::string SiteOf(const WatchRecord& record, std::optional<size_t> target);

// A round trip as the record keeps it, to a tenth of a millisecond: the
// text says no more than the JSON, so that a record read back says the
// same.
double RecordedMs(double ms);

}  // namespace diag

#endif  // DIAG_WATCH_RECORD_H_

// The watch's own record: per target per minute what was sent and lost and
// how long the answers took, the bad moments with their own figures, the
// full tests taken and the minutes not watched; as text for a person (one
// strip of characters per target), as JSON for support's tools (one array
// of numbers per target and field) and as a picture (watch_picture.h).
#ifndef DIAG_WATCH_RECORD_H_
#define DIAG_WATCH_RECORD_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "diag/format.h"
#include "diag/json.h"
#include "diag/report.h"
#include "diag/report_files.h"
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

// |text| wrapped at |width| bytes at its blanks, its first line after
// |first| and the others after |rest|, so that a terminal never breaks it;
// a number stays with the short unit after it ("8 s", "23 %").
std::string Hanging(const std::string& text, int64_t width,
                    const std::string& first, const std::string& rest);

// "2 h 5 min", "2 min 28 s", "40 s".
std::string SpanText(int64_t seconds);

// A group's name: "control group", "ORLANDO".
std::string GroupName(const std::string& site);

// What set a moment off, in the current language: "ORLANDO (4 addresses)
// 12 % of 160 pings lost over 40 s".
std::string TriggerWhat(const WatchRecord& record,
                        const MomentTrigger& trigger);

// What a moment was, from its own figures, per group that took part:
// "control group 95 % of 126 pings lost", "ORLANDO 203.0.113.10 23 % of 95
// pings lost, 12 slow".
std::string MomentWhat(const WatchRecord& record, const BadMoment& moment);

// "17:40:12-17:41:02 (50 s) ORLANDO 203.0.113.10 23 % of 50 pings lost,
// full test taken", in the local zone and the current language.
std::string MomentLine(const WatchRecord& record, const BadMoment& moment);

std::string RenderWatchText(const WatchRecord& record);
JSONDocument RenderWatchJSON(const WatchRecord& record);

// The record's base name: the reports' one for its start, then "-watch".
std::string WatchBasename(const WatchRecord& record);

// Writes the text, the JSON and the picture whole, beside the reports
// (ReportsFolder), each through a temporary file renamed into place, so a
// watch killed at any moment leaves the previous writing intact.
WrittenReports WriteWatchRecord(const std::string& folder,
                                const WatchRecord& record,
                                const BuildSettings& settings);

}  // namespace diag

#endif  // DIAG_WATCH_RECORD_H_

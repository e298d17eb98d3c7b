// The watch's words, in the current language: a group's name, and what a
// bad moment was and what set it off, as the record, the console and the
// picture tell them.
#ifndef DIAG_WATCH_WORDS_H_
#define DIAG_WATCH_WORDS_H_

#include <cstdint>
#include <string>

#include "diag/watch_record.h"

namespace diag {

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

}  // namespace diag

#endif  // DIAG_WATCH_WORDS_H_

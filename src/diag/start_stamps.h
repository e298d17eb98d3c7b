// When a run or a watch began, as the reports show it: the local time with
// its zone's abbreviation, and the same moment in UTC.
#ifndef DIAG_START_STAMPS_H_
#define DIAG_START_STAMPS_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "diag/report.h"

namespace diag {

struct StartStamps {
  std::string Local;  // "2025-03-14 09:26:53"
  std::string Zone;   // "-03"
  std::string UTC;    // "2025-03-14 12:26:53 UTC"
};

// |start| in |zone|, or where none is given, in this machine's time zone;
// all empty without a start.
StartStamps StartStampsOf(std::optional<std::time_t> start,
                          const std::optional<Zone>& zone = std::nullopt);

// |t| as strftime's |format| gives it on the clock of |zone| (whose name
// stands for %Z), or where none is given, on this machine's clock.
std::string ClockIn(std::time_t t, const std::optional<Zone>& zone,
                    const char* format);
// Seconds east of UTC of that clock at |t|.
int64_t OffsetIn(std::time_t t, const std::optional<Zone>& zone);

// "2025-03-14 09:26:53" read as a moment of UTC, or none when the text is
// not a valid time of that form.
std::optional<std::time_t> ParseStamp(std::string_view text);
// "2025-03-14 12:26:53 UTC" read as that moment, or none when the text is
// not of that form or the moment comes before 1970, where the clock of the
// machines this program runs on begins (and where a year of fewer than four
// digits would no longer be written in that form).
std::optional<std::time_t> ParseUTCStamp(std::string_view text);

}  // namespace diag

#endif  // DIAG_START_STAMPS_H_

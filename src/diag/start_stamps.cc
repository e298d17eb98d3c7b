/*
 * Turns moments into the date and time texts of a report, and reads such texts back. With a zone
 * given, its offset is added to the moment and the sum is printed as if it were UTC, so this
 * machine's own zone plays no part; without one, the local time is used. Reading back works by
 * calendar arithmetic alone, and ParseUTCStamp checks the suffix before it leaves the rest to
 * ParseStamp.
 */
#include "diag/start_stamps.h"

#include "diag/host_posix.h"

namespace diag {
namespace {

constexpr const char* kStampFormat = "%Y-%m-%d %H:%M:%S";

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months of the year before, which puts the leap day last, where
  // it shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 gives era 4 and doe 135080: 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The number of |n| digits at |text|[at], or -1.
int64_t digits(std::string_view text, size_t at, size_t n) {
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    // A sign or a space fails here too. There is no bounds check: the caller has checked the
    // length.
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

StartStamps StartStampsOf(std::optional<std::time_t> start,
                          const std::optional<Zone>& zone) {
  if (!start) return {};
  const std::string utc = FormatTime(UTCTime(*start), "%Y-%m-%d %H:%M:%S UTC");
  if (zone) {
    return {FormatTime(UTCTime(*start + zone->OffsetS), kStampFormat),
            zone->Name, utc};
  }
  ReadTimeZone();
  const std::tm local = LocalTime(*start);
  return {FormatTime(local, kStampFormat), FormatTime(local, "%Z"), utc};
}

std::string ClockIn(std::time_t t, const std::optional<Zone>& zone,
                    const char* format) {
  if (!zone) return FormatTime(LocalTime(t), format);
  // The zone's name in place of %Z, its own % signs doubled.
  std::string fixed;
  for (const char* f = format; *f; ++f) {
    if (f[0] == '%' && f[1] == 'Z') {
      // The result is itself a format, so a lone % in the name would start a conversion.
      for (const char c : zone->Name)
        fixed += c == '%' ? "%%" : std::string(1, c);
      ++f;
    } else if (f[0] == '%' && f[1] != '\0') {
      // Copied as a pair, so that "%%Z" stays a literal percent sign and a Z.
      fixed += f[0];
      fixed += f[1];
      ++f;
    } else {
      fixed += *f;
    }
  }
  return FormatTime(UTCTime(t + zone->OffsetS), fixed.c_str());
}

int64_t OffsetIn(std::time_t t, const std::optional<Zone>& zone) {
  return zone ? zone->OffsetS : LocalTime(t).tm_gmtoff;
}

std::optional<std::time_t> ParseStamp(std::string_view t) {
  // YYYY-MM-DD HH:MM:SS
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' ||
      t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  const int64_t y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2),
                h = digits(t, 11, 2), mi = digits(t, 14, 2),
                s = digits(t, 17, 2);
  // The -1 of digits falls below each lower bound. The month must be settled before it indexes
  // kDays.
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d > kDays[mo - 1] + (mo == 2 && leap(y) ? 1 : 0)) return std::nullopt;
  return static_cast<std::time_t>(daysFromCivil(y, mo, d) * 86400 + h * 3600 +
                                  mi * 60 + s);
}

std::optional<std::time_t> ParseUTCStamp(std::string_view t) {
  constexpr std::string_view kUTC = " UTC";
  if (t.size() != 19 + kUTC.size() || t.substr(19) != kUTC) return std::nullopt;
  const std::optional<std::time_t> when = ParseStamp(t.substr(0, 19));
  if (!when || *when < 0) return std::nullopt;
  return when;
}

}  // namespace diag

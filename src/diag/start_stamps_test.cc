#include "diag/start_stamps.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

TEST(ParseStampTest, Table) {
  const struct {
    const char* text;
    std::optional<std::time_t> want;
  } rows[] = {
      {"2025-03-14 12:26:53", 1741955213},
      {"1970-01-01 00:00:00", 0},
      {"2024-02-29 23:59:59", 1709251199},  // a leap day
      {"2023-02-29 00:00:00", std::nullopt},
      {"2025-13-01 00:00:00", std::nullopt},
      {"2025-03-14 24:00:00", std::nullopt},
      {"2025-03-14 12:26:60", std::nullopt},
      {"2025-03-14 12:26:5", std::nullopt},
      {"2025-03-14T12:26:53", std::nullopt},
      {"2025-03-14 12:26:53 UTC", std::nullopt},
      {"+025-03-14 12:26:53", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ParseStamp(row.text), row.want) << row.text;
  }
}

// A start in a zone given, as a report read back shows it: the local time
// is UTC moved by the zone's offset, whatever zone this machine is in.
TEST(StartStampsTest, InTheZoneGiven) {
  const StartStamps s =
      StartStampsOf(1741955213, Zone{-3 * 3600, "-03"});  // 12:26:53 UTC
  EXPECT_EQ(s.Local, "2025-03-14 09:26:53");
  EXPECT_EQ(s.Zone, "-03");
  EXPECT_EQ(s.UTC, "2025-03-14 12:26:53 UTC");
  EXPECT_EQ(StartStampsOf(1741982400, Zone{9 * 3600, "JST"}).Local,
            "2025-03-15 05:00:00");
  EXPECT_EQ(StartStampsOf(std::nullopt, Zone{0, "UTC"}).Local, "");
  // The longest zone name a report may hold, its own % signs kept.
  const std::string name = "%" + std::string(63, 'Z');
  EXPECT_EQ(ClockIn(1741955213, Zone{0, name}, "%H:%M:%S %Z"),
            "12:26:53 " + name);
}

}  // namespace
}  // namespace diag

// Times as the command prints and reads them: ISO 8601 in local time or UTC, rounded to what is
// printed, and the forms --start-time takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TimeText.h"
#include "tools/TimeZoneScope.h"

using namespace HostwatchTool;

namespace {

TEST(TimeText, PrintsIsoInLocalTimeWithItsOffsetOrInUtc) {
   ToolTest::TimeZoneScope const zone("IST-5:30");
   struct Case {
      double seconds;
      TimeZone zone;
      TimeForm form;
      std::string text;
   };
   Case const cases[] = {
       {1700000000.5, TimeZone::local, {}, "2023-11-15T03:43:20.500000+05:30"},
       {1700000000.5, TimeZone::utc, {}, "2023-11-14T22:13:20.500000Z"},
       {1700000000.5, TimeZone::local, {false, 6}, "03:43:20.500000"},
       {1700000000.5, TimeZone::utc, {false, 0}, "22:13:20Z"},
       // To the nearest microsecond, carrying into the seconds and the date; fewer digits cut.
       {1700000000.9999996, TimeZone::utc, {}, "2023-11-14T22:13:21.000000Z"},
       {1700006399.9999996, TimeZone::utc, {true, 3}, "2023-11-15T00:00:00.000Z"},
       {1700006399.9996, TimeZone::utc, {true, 3}, "2023-11-14T23:59:59.999Z"},
       {1700000000.123456, TimeZone::utc, {}, "2023-11-14T22:13:20.123456Z"},
       {0, TimeZone::utc, {}, "1970-01-01T00:00:00.000000Z"},
       {-0.25, TimeZone::utc, {}, "1969-12-31T23:59:59.750000Z"},
       // Nothing a peer sends makes the text lie: what has no date prints as the number.
       {std::numeric_limits<double>::quiet_NaN(), TimeZone::utc, {}, "nan"},
       {std::numeric_limits<double>::infinity(), TimeZone::local, {}, "inf"},
       {1e300, TimeZone::utc, {}, "1.0000000000000001e+300"},
       {-1e12, TimeZone::utc, {}, "-1000000000000.000000"},
   };
   for (Case const& c : cases) {
      EXPECT_EQ(isoTime(c.seconds, c.zone, c.form), c.text) << c.seconds;
   }
   ToolTest::TimeZoneScope const west("PST8PDT,M3.2.0,M11.1.0");
   EXPECT_EQ(isoTime(1700000000, TimeZone::local), "2023-11-14T14:13:20.000000-08:00");
   EXPECT_EQ(isoTime(1690000000, TimeZone::local), "2023-07-21T21:26:40.000000-07:00");
}

TEST(TimeText, ReadsSecondsAndIsoTimesFrom1970To9999) {
   ToolTest::TimeZoneScope const zone("CET-1CEST,M3.5.0,M10.5.0/3");
   struct Case {
      char const* text;
      std::optional<std::uint64_t> micros;
   };
   Case const cases[] = {
       {"1700000000", 1700000000000000},
       {"1700000000.25", 1700000000250000},
       {"0", 0},
       {"2023-11-14T22:13:20Z", 1700000000000000},
       {"2023-11-14 22:13:20Z", 1700000000000000},
       {"2023-11-14T23:13:20.5+01:00", 1700000000500000},
       {"2023-11-14T23:13:20,5+0100", 1700000000500000},
       {"2023-11-14T17:13:20-05", 1700000000000000},
       {"2023-11-14T22:13Z", 1699999980000000},
       {"2024-02-29T00:00:00.000001Z", 1709164800000001},
       // No zone: the local time of TZ, in winter and in summer.
       {"2023-11-14T23:13:20", 1700000000000000},
       {"2023-07-22T06:26:40", 1690000000000000},
       {"9999-12-31T23:59:59Z", 253402300799000000},
       {"1969-12-31T23:59:59Z", std::nullopt},
       {"-1", std::nullopt},
       {"1e9", std::nullopt},
       {"2023-02-29T00:00:00Z", std::nullopt},
       {"2023-11-14T22:13:60Z", std::nullopt},
       {"2023-11-14T22:13:20+24:00", std::nullopt},
       {"2023-11-14T22:13:20 Z", std::nullopt},
       {"2023-11-14", std::nullopt},
       {"2023-1-14T22:13:20Z", std::nullopt},
       {"", std::nullopt},
       {"now", std::nullopt},
   };
   for (Case const& c : cases) EXPECT_EQ(parseTime(c.text), c.micros) << c.text;
}

}  // namespace

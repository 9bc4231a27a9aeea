// Times as people read them: ISO 8601 in local time with its UTC offset, or in UTC.
//
// Event times are seconds since 1970 held as a double; printed, they read
// "2024-03-05T14:03:07.123456+01:00" (local, the zone of TZ) or "2024-03-05T13:03:07.123456Z"
// (UTC), to the microsecond or cut to fewer digits. The rule: a time that is not finite, or
// outside the years 1 to 9999, prints as its plain number of seconds, so no value of a peer
// makes the text lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace HostwatchTool {

enum class TimeZone { local, utc };

struct TimeForm {
   bool date = true;  // false: the time of day alone ("14:03:07.123456", local without offset)
   int decimals = 6;  // digits of the seconds' fraction, 0 to 6
};

std::string isoTime(double seconds, TimeZone zone, TimeForm form = {});

// Reads a time as --start-time takes it: seconds since 1970 ("1700000000", "1700000000.5") or
// ISO 8601 ("2023-11-14T22:13:20Z", "2023-11-14T23:13:20.5+01:00", "2023-11-14 23:13:20", the
// last in local time), from 1970 to 9999. Microseconds since 1970; nullopt for anything else.
std::optional<std::uint64_t> parseTime(std::string_view text);

}  // namespace HostwatchTool

/*
 * Turns seconds since 1970 into ISO 8601 text, and reads such text or a plain number back as whole
 * microseconds. For printing, isoTime splits the double into seconds and microseconds, lets the C
 * library break the seconds into date and time, and falls back to plainSeconds when the year does
 * not fit. For reading, parseTime tries a number first and hands other text to parseIso, whose
 * small readers share one position that advances as each piece matches.
 */
#include "TimeText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace HostwatchTool {

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr double earliest = -62135596800.0;
constexpr double latest = 253402300799.0;

std::string plainSeconds(double seconds) {
   char buf[64];
   // NaN and infinity fail the comparison too and take the second format. It keeps huge values
   // short: 1e300 with "%.6f" would need over 300 characters, more than buf holds.
   std::snprintf(buf, sizeof buf, std::fabs(seconds) < 1e15 ? "%.6f" : "%.17g", seconds);
   return buf;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
   // January and February count as the end of the year before, which puts the leap day last in the
   // shifted year.
   y -= m <= 2;
   std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
   auto const yoe = static_cast<unsigned>(y - era * 400);
   // Days since 1 March: with March as month 0, April gives (153 + 2) / 5 = 31 and May (306 + 2) /
   // 5 = 61.
   unsigned const doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
   unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
   // 400 years have 146097 days. For 1970-01-01 era is 4 and doe 135080, so 584388 + 135080 -
   // 719468 = 0.
   return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(unsigned y, unsigned m) {
   static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Reads exactly `digits` digits at `pos` of `s`.
bool digitsAt(std::string_view s, std::size_t& pos, std::size_t digits, unsigned& out) {
   // pos moves only when all the digits are there; a failed read leaves it where it was.
   if (pos + digits > s.size()) return false;
   out = 0;
   for (std::size_t i = 0; i < digits; ++i) {
      char const c = s[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<unsigned>(c - '0');
   }
   pos += digits;
   return true;
}

bool charAt(std::string_view s, std::size_t& pos, char c) {
   if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
   }
   return false;
}

std::optional<std::uint64_t> fromSeconds(double seconds) {
   // The upper bound also keeps the product, about 2.5e17, within the range of llround's result.
   if (!std::isfinite(seconds) || seconds < 0 || seconds > latest) return std::nullopt;
   return static_cast<std::uint64_t>(std::llround(seconds * 1e6));
}

std::optional<std::uint64_t> parseIso(std::string_view s) {
   std::size_t pos = 0;
   unsigned year, month, day, hour, minute, second = 0;
   if (!digitsAt(s, pos, 4, year) || !charAt(s, pos, '-') || !digitsAt(s, pos, 2, month) ||
       !charAt(s, pos, '-') || !digitsAt(s, pos, 2, day)) {
      return std::nullopt;
   }
   if (!charAt(s, pos, 'T') && !charAt(s, pos, ' ')) return std::nullopt;
   if (!digitsAt(s, pos, 2, hour) || !charAt(s, pos, ':') || !digitsAt(s, pos, 2, minute)) {
      return std::nullopt;
   }
   std::uint64_t micros = 0;
   if (charAt(s, pos, ':')) {
      if (!digitsAt(s, pos, 2, second)) return std::nullopt;
      if (charAt(s, pos, '.') || charAt(s, pos, ',')) {
         std::size_t digits = 0;
         std::uint64_t scale = 100000;
         for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits) {
            // ".5" adds 5 * 100000 = 500000 microseconds. After six digits scale is 0, so more
            // digits add nothing before the count refuses them.
            micros += static_cast<std::uint64_t>(s[pos] - '0') * scale;
            scale /= 10;
         }
         if (digits == 0 || digits > 6) return std::nullopt;
      }
   }
   // The month is checked before daysIn() uses it as an index into its table.
   if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) ||
       hour > 23 || minute > 59 || second > 59) {
      return std::nullopt;
   }
   std::int64_t seconds;
   if (pos == s.size()) {
      // No zone: local time, as the clock on the wall reads it.
      std::tm tm{};
      tm.tm_year = static_cast<int>(year) - 1900;
      tm.tm_mon = static_cast<int>(month) - 1;
      tm.tm_mday = static_cast<int>(day);
      tm.tm_hour = static_cast<int>(hour);
      tm.tm_min = static_cast<int>(minute);
      tm.tm_sec = static_cast<int>(second);
      // A negative value makes mktime work out whether summer time applies on that date.
      tm.tm_isdst = -1;
      std::time_t const t = std::mktime(&tm);
      // -1 is also 1969-12-31T23:59:59Z, which is refused anyway.
      if (t == static_cast<std::time_t>(-1)) return std::nullopt;
      seconds = t;
   } else {
      std::int64_t offset = 0;
      if (!charAt(s, pos, 'Z')) {
         bool const east = charAt(s, pos, '+');
         if (!east && !charAt(s, pos, '-')) return std::nullopt;
         unsigned oh, om = 0;
         if (!digitsAt(s, pos, 2, oh)) return std::nullopt;
         // "+01", "+0100" or "+01:00".
         bool const colon = charAt(s, pos, ':');
         // Minutes are required after a colon, or when text is left; "+01" alone leaves om at 0.
         if ((colon || pos < s.size()) && !digitsAt(s, pos, 2, om)) return std::nullopt;
         if (oh > 23 || om > 59) return std::nullopt;
         // Seconds east of UTC, subtracted below: 23:13:20+01:00 has offset 3600 and is 22:13:20
         // UTC.
         offset = (east ? 1 : -1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
      }
      if (pos != s.size()) return std::nullopt;
      seconds =
          daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
   }
   // The year check alone does not ensure this: 1970-01-01T00:00:00+01:00 comes to -3600.
   if (seconds < 0) return std::nullopt;
   return static_cast<std::uint64_t>(seconds) * 1'000'000 + micros;
}

}  // namespace

std::string isoTime(double seconds, TimeZone zone, TimeForm form) {
   if (!std::isfinite(seconds) || seconds < earliest || seconds > latest) {
      return plainSeconds(seconds);
   }
   int const decimals = form.decimals < 0 ? 0 : form.decimals > 6 ? 6 : form.decimals;
   // To the nearest microsecond, which the double holds only nearly, then cut to the digits
   // printed, as a clock shows a time: never later than it is.
   double const whole = std::floor(seconds);
   std::int64_t secs = static_cast<std::int64_t>(whole);
   std::int64_t micros = std::llround((seconds - whole) * 1e6);
   // Rounding can reach a full second: a fraction of 0.9999997 gives 1000000, which is carried
   // over.
   if (micros >= 1'000'000) {
      ++secs;
      micros -= 1'000'000;
   }
   std::int64_t fraction = micros;
   for (int i = decimals; i < 6; ++i) fraction /= 10;
   std::time_t const t = static_cast<std::time_t>(secs);
   std::tm tm{};
   bool const converted =
       zone == TimeZone::utc ? ::gmtime_r(&t, &tm) != nullptr : ::localtime_r(&t, &tm) != nullptr;
   // The range check above was in UTC; a local offset can still push the year past either end.
   if (!converted || tm.tm_year + 1900 < 1 || tm.tm_year + 1900 > 9999) {
      return plainSeconds(seconds);
   }
   char buf[80];
   int n = 0;
   if (form.date) {
      n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday);
   }
   n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%02d:%02d:%02d",
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
   if (decimals > 0) {
      // Zero padding keeps the digits in place: 5000 microseconds at three decimals is fraction 5,
      // printed ".005".
      n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%0*lld", decimals,
                         static_cast<long long>(fraction));
   }
   if (zone == TimeZone::utc) {
      std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "Z");
   } else if (form.date) {
      // A time of day alone goes without its offset: it is read as local anyway, and it is the
      // short form for narrow screens.
      long const off = tm.tm_gmtoff;
      long const a = off < 0 ? -off : off;
      // The sign is printed apart from the magnitude: -12600 gives a = 12600 and reads "-03:30".
      std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%c%02ld:%02ld",
                    off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
   }
   return buf;
}

std::optional<std::uint64_t> parseTime(std::string_view text) {
   double seconds = 0;
   auto const [p, ec] =
       std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
   // The number must use up the whole text. "2023-11-14T22:13:20Z" stops at the first '-' and goes
   // on to parseIso, while "-5" is read whole and refused by fromSeconds.
   if (ec == std::errc() && p == text.data() + text.size()) return fromSeconds(seconds);
   return parseIso(text);
}

}  // namespace HostwatchTool

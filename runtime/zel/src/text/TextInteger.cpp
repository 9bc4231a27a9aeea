/*
 * Reads decimal integers, unsigned or signed, within limits that the caller gives. Both readers
 * work on a copy of the caller's iterator, gather the digits as a 64-bit magnitude and only then
 * test the range. The caller's iterator moves only on success, to just past the last digit; what
 * follows is left unread.
 */
#include <Zel/Exception.h>
#include <Zel/TextInteger.h>
#include <Zel/TextScan.h>

namespace Zel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the run of digits at `p` into its magnitude; `overflow` tells that it did not fit in 64
// bits, so that a huge text is reported as out of range rather than wrapped.
String8::IteratorConst readMagnitude(String8::IteratorConst p, String8::IteratorConst const& end,
                                     U64& value, bool& overflow) {
   value = 0;
   overflow = false;
   for (; p != end && isDigit(*p); ++p) {
      unsigned d = static_cast<unsigned>(*p - '0');
      // Tested before multiplying, since the product would wrap. With value 1844674407370955161, a
      // next digit of 5 gives the largest U64 and passes, while 6 sets `overflow`. The loop still
      // runs on, so that the error message can show the whole number.
      if (value > (std::numeric_limits<U64>::max() - d) / 10) overflow = true;
      value = value * 10 + d;
   }
   return p;
}

String8 textBetween(String8::IteratorConst a, String8::IteratorConst b) {
   return String8(a, static_cast<std::size_t>(b - a));
}

}  // namespace

U64 readUnsigned(String8::IteratorConst& it, String8::IteratorConst const& end, U64 max,
                 char const* what) {
   String8::IteratorConst p = it;
   skipWhitespace(p, end);
   if (p == end || !isDigit(*p)) {
      throw RangeException("expected " + String8(what) + ", found " + textFound(p, end));
   }
   U64 value;
   bool overflow;
   String8::IteratorConst after = readMagnitude(p, end, value, overflow);
   if (overflow || value > max) {
      throw RangeException(String8(what) + " out of range: " + textBetween(p, after) +
                           " (at most " + valueToStrep(max) + ")");
   }
   it = after;
   return value;
}

std::int64_t readSigned(String8::IteratorConst& it, String8::IteratorConst const& end,
                        std::int64_t min, std::int64_t max, char const* what) {
   String8::IteratorConst p = it;
   skipWhitespace(p, end);
   String8::IteratorConst const start = p;
   bool negative = false;
   // The digits must follow the sign directly: "- 5" is refused, and the message shows the text
   // from the sign on.
   if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
   if (p == end || !isDigit(*p)) {
      throw RangeException("expected " + String8(what) + ", found " + textFound(start, end));
   }
   U64 magnitude;
   bool overflow;
   String8::IteratorConst after = readMagnitude(p, end, magnitude, overflow);
   constexpr U64 int64Limit = U64(1) << 63;  // the magnitude of INT64_MIN
   // The negative side reaches one further: 9223372036854775808 fits after a '-' and not without
   // it.
   bool outside = overflow || magnitude > (negative ? int64Limit : int64Limit - 1);
   std::int64_t value = 0;
   if (!outside) {
      // 2^63 has no positive int64_t, so the minimum is given directly rather than by negation,
      // which would overflow.
      value = negative ? (magnitude == int64Limit ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude))
                       : static_cast<std::int64_t>(magnitude);
      outside = value < min || value > max;
   }
   if (outside) {
      throw RangeException(String8(what) + " out of range: " + textBetween(start, after) +
                           " (from " + valueToStrep(min) + " to " + valueToStrep(max) + ")");
   }
   it = after;
   return value;
}

}  // namespace Zel

/*
 * Checks the decimal text of integers both ways: printing, the readers that are given explicit
 * bounds, and the typed reader that takes its bounds from the integer type. The readers work in
 * the middle of longer texts, so the unsigned tables compare how far the iterator moved as well as
 * the value or message. Many cases sit right at or one past a limit, where an overflow or a
 * comparison that is off by one would show.
 */
#include <Zel/TextInteger.h>
#include <Zel/TextValue.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "zel/RangeErrorOf.h"

using Zel::String8;
using Zel::U64;

namespace {

TEST(IntegerText, PrintsDecimal) {
   EXPECT_EQ(Zel::valueToStrep(0), "0");
   // A U8 must print as a number, not as the character with that code.
   EXPECT_EQ(Zel::valueToStrep(Zel::U8(255)), "255");
   // This value has no positive counterpart in 64 bits, so printing it by negating first would
   // overflow.
   EXPECT_EQ(Zel::valueToStrep(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
   EXPECT_EQ(Zel::valueToStrep(std::numeric_limits<U64>::max()), "18446744073709551615");
}

TEST(IntegerText, ReadUnsignedChecksTheLimitAndStopsAfterTheDigits) {
   struct Case {
      char const* text;
      U64 max;
      U64 value;
      // Includes skipped blanks and leading zeros: " 007," consumes 4, one blank and three digits,
      // and leaves the comma.
      std::size_t consumed;
   };
   Case const cases[] = {
       {"65535", 65535, 65535, 5},
       {" 007,", 65535, 7, 4},
       {"0", 0, 0, 1},
       {"12ab", 100, 12, 2},
       {"18446744073709551615", std::numeric_limits<U64>::max(), std::numeric_limits<U64>::max(),
        20},
   };
   for (auto const& c : cases) {
      String8 text(c.text);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(Zel::readUnsigned(it, text.end(), c.max, "fid"), c.value) << c.text;
      EXPECT_EQ(static_cast<std::size_t>(it - text.begin()), c.consumed) << c.text;
   }
}

TEST(IntegerText, ReadUnsignedRejectsAndConsumesNothing) {
   struct Case {
      char const* text;
      U64 max;
      char const* message;
   };
   // The second text is one more than a U64 can hold and would wrap to 0, so the message has to
   // show the digits as written. A sign is refused here, even a plus.
   Case const cases[] = {
       {"65536", 65535, "fid out of range: 65536 (at most 65535)"},
       {"18446744073709551616", std::numeric_limits<U64>::max(),
        "fid out of range: 18446744073709551616 (at most 18446744073709551615)"},
       {"", 10, "expected fid, found end of text"},
       {"-1", 10, "expected fid, found '-1'"},
       {"+1", 10, "expected fid, found '+1'"},
       {"x1", 10, "expected fid, found 'x1'"},
   };
   for (auto const& c : cases) {
      String8 text(c.text);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(rangeMessageOf([&] { Zel::readUnsigned(it, text.end(), c.max, "fid"); }),
                c.message);
      // A failed read must not move the iterator, so the caller still has the start of the bad
      // text.
      EXPECT_EQ(it, text.begin()) << c.text;
   }
}

TEST(IntegerText, ReadSignedHonoursBothBounds) {
   constexpr auto lo = std::numeric_limits<std::int64_t>::min();
   constexpr auto hi = std::numeric_limits<std::int64_t>::max();
   // The iterator is local to the lambda, so this test covers values and messages but not how much
   // was consumed.
   auto read = [](String8 const& text, std::int64_t min, std::int64_t max) {
      String8::IteratorConst it = text.begin();
      return Zel::readSigned(it, text.end(), min, max, "offset");
   };
   EXPECT_EQ(read("-9223372036854775808", lo, hi), lo);
   EXPECT_EQ(read("9223372036854775807", lo, hi), hi);
   // Unlike readUnsigned, the signed reader accepts a plus sign.
   EXPECT_EQ(read("+5", 1, 10), 5);
   EXPECT_EQ(read("-0", -1, 1), 0);
   EXPECT_EQ(rangeMessageOf([&] { read("-9223372036854775809", lo, hi); }),
             "offset out of range: -9223372036854775809 (from -9223372036854775808 to "
             "9223372036854775807)");
   EXPECT_EQ(rangeMessageOf([&] { read("9223372036854775808", lo, hi); }),
             "offset out of range: 9223372036854775808 (from -9223372036854775808 to "
             "9223372036854775807)");
   EXPECT_EQ(rangeMessageOf([&] { read("0", 1, 10); }), "offset out of range: 0 (from 1 to 10)");
   EXPECT_EQ(rangeMessageOf([&] { read("-3", 1, 10); }), "offset out of range: -3 (from 1 to 10)");
   // A sign without digits is no number at all, so the complaint is about form and not about the
   // range.
   EXPECT_EQ(rangeMessageOf([&] { read("-", 1, 10); }), "expected offset, found '-'");
}

TEST(IntegerText, TypedReaderUsesTheRangeOfTheType) {
   String8 text("256");
   String8::IteratorConst it = text.begin();
   // No name is passed, so the message says "integer". For an unsigned type it gives only the
   // upper bound, for a signed one both.
   EXPECT_EQ(rangeMessageOf([&] { Zel::sequenceToValue<Zel::U8>(it, text.end()); }),
             "integer out of range: 256 (at most 255)");
   String8 small("-129");
   it = small.begin();
   EXPECT_EQ(rangeMessageOf([&] { Zel::sequenceToValue<std::int8_t>(it, small.end()); }),
             "integer out of range: -129 (from -128 to 127)");
   String8 fits("-128");
   it = fits.begin();
   EXPECT_EQ(Zel::sequenceToValue<std::int8_t>(it, fits.end()), -128);
}

}  // namespace

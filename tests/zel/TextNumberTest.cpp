/*
 * Checks that floating-point values print in their shortest form and read back to the same bits,
 * both through the double reader and through the long double reader narrowed to double. The
 * helpers require the whole text to be consumed, which suits round trips; the tables further down
 * hold their own iterator, to see where a reader stops or that a failure leaves it in place. NaN
 * is tested apart, because it equals nothing, not even itself.
 */
#include <Zel/TextNumber.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "zel/RangeErrorOf.h"

using ::testing::HasSubstr;
using Zel::String8;

namespace {

// The null pointer only selects the overload. If text is left over, the helper records a failure
// but still returns the value, since EXPECT_EQ does not end the test.
double readDouble(String8 const& text) {
   String8::IteratorConst it = text.begin();
   double v = Zel::sequenceToValue(it, text.end(), static_cast<double*>(nullptr));
   EXPECT_EQ(it, text.end()) << text;
   return v;
}

// Where long double is wider, the final cast is a second rounding after the one done while
// reading. The result matches readDouble only if the reader guards against the two adding up.
double readThroughLongDouble(String8 const& text) {
   String8::IteratorConst it = text.begin();
   long double v = Zel::sequenceToValue(it, text.end(), static_cast<long double*>(nullptr));
   EXPECT_EQ(it, text.end()) << text;
   return static_cast<double>(v);
}

// Equal as bit patterns, so that -0.0 and 0.0 differ.
void expectSameDouble(double expected, double actual, String8 const& text) {
   EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
       << "text " << text << " read back as " << actual;
}

// Prints once and gives the same text to both readers. Don't pass a NaN: its sign is not printed,
// so its bits need not come back.
void expectRoundTrip(double v) {
   String8 text = Zel::valueToStrep(v);
   expectSameDouble(v, readDouble(text), text);
   expectSameDouble(v, readThroughLongDouble(text), text);
}

TEST(DoubleText, PrintsTheShortestFormAndWordsForNonNumbers) {
   struct Case {
      double value;
      char const* text;
   };
   // Zero and infinity keep their sign, but a NaN prints the same with either. The smallest
   // subnormal needs just one digit, 5e-324, because no other double lies nearer to that text.
   Case const cases[] = {
       {0.0, "0"},
       {-0.0, "-0"},
       {0.1, "0.1"},
       {1.5, "1.5"},
       {-2.0, "-2"},
       {1e300, "1e+300"},
       {5e-324, "5e-324"},
       {std::numeric_limits<double>::quiet_NaN(), "nan"},
       {-std::numeric_limits<double>::quiet_NaN(), "nan"},
       {std::numeric_limits<double>::infinity(), "inf"},
       {-std::numeric_limits<double>::infinity(), "-inf"},
   };
   for (auto const& c : cases) EXPECT_EQ(Zel::valueToStrep(c.value), c.text);
}

TEST(DoubleText, TrickyValuesRoundTripThroughBothReaders) {
   // The zeros test the sign, the values around DBL_MIN the border where precision starts to
   // shrink, and the neighbours of 1.0 the digit count: the one above needs 17 significant digits,
   // 1.0000000000000002.
   double const values[] = {
       0.0,
       -0.0,
       0.1,
       0.2,
       0.3,
       1.0 / 3.0,
       1e300,
       -1e300,
       1e-300,
       123456789012345678.0,
       9007199254740993.0,  // 2^53 + 1, not representable: whatever it became must survive
       std::numeric_limits<double>::denorm_min(),
       -std::numeric_limits<double>::denorm_min(),
       std::nextafter(DBL_MIN, 0.0),  // largest subnormal
       DBL_MIN,
       DBL_MAX,
       -DBL_MAX,
       std::nextafter(1.0, 2.0),
       std::nextafter(1.0, 0.0),
       std::numeric_limits<double>::infinity(),
       -std::numeric_limits<double>::infinity(),
   };
   for (double v : values) expectRoundTrip(v);
}

TEST(DoubleText, RandomBitPatternsRoundTripThroughBothReaders) {
   // The seed is fixed and the standard defines this generator's sequence, so a failing pattern
   // turns up again on each run.
   std::mt19937_64 bits(20240611);
   int checked = 0;
   while (checked < 20000) {
      double v = std::bit_cast<double>(bits());
      // About one pattern in 2048 has all eleven exponent bits set, and nearly all of those are
      // NaNs. They are skipped without being counted, so 20000 values really are compared.
      if (std::isnan(v)) continue;
      expectRoundTrip(v);
      ++checked;
   }
}

TEST(DoubleText, NanReadsBackAsNan) {
   EXPECT_TRUE(std::isnan(readDouble(Zel::valueToStrep(std::nan("")))));
   EXPECT_TRUE(std::isnan(readThroughLongDouble(Zel::valueToStrep(std::nan("")))));
}

// The exact decimal of 1 + 2^-53 + 2^-70: a hair above the midpoint between 1 and the next
// double, so the nearest double is 1 + 2^-52. Read into a long double first, it rounds to the
// midpoint itself, which then rounds to even, down to 1.0: the reader must not do that.
TEST(DoubleText, LongDoubleReaderDoesNotRoundTwice) {
   String8 text("1.0000000000000001110231494954629083427022351315827108919620513916015625");
   expectSameDouble(std::nextafter(1.0, 2.0), readThroughLongDouble(text), text);
   expectSameDouble(std::nextafter(1.0, 2.0), readDouble(text), text);
}

TEST(DoubleText, LongDoubleReaderKeepsWhatADoubleCannotHold) {
   String8 text("1e400");
   String8::IteratorConst it = text.begin();
   long double v = Zel::sequenceToValue(it, text.end(), static_cast<long double*>(nullptr));
   // 1e400 is far above DBL_MAX, about 1.8e308, so this needs a long double with a larger exponent
   // range than double has. Narrowed, the value becomes infinity.
   EXPECT_GT(v, static_cast<long double>(DBL_MAX));
   EXPECT_TRUE(std::isinf(static_cast<double>(v)));
}

TEST(DoubleText, ReadsOrdinaryDecimalFormsAndStopsAfterTheNumber) {
   struct Case {
      char const* text;
      double value;
      std::size_t consumed;
   };
   // The consumed length includes blanks and signs, so "  2" takes 3. Digits on one side of the
   // point are enough, as in "1." and ".5". A comma or brace ends the number and stays unread.
   Case const cases[] = {
       {"+1.5", 1.5, 4},
       {"  2", 2.0, 3},
       {"1.", 1.0, 2},
       {".5", 0.5, 2},
       {"1E3", 1000.0, 3},
       {"2.5e-3", 0.0025, 6},
       {"7e+1", 70.0, 4},
       {"1.5, 'fid'", 1.5, 3},
       {"3}", 3.0, 1},
       {"-INF", -std::numeric_limits<double>::infinity(), 4},
       {"Infinity", std::numeric_limits<double>::infinity(), 8},
   };
   for (auto const& c : cases) {
      // Both readers must agree on the value and on the stopping place. Plain equality will do, as
      // no case here is a zero or a NaN.
      for (bool viaLongDouble : {false, true}) {
         String8 text(c.text);
         String8::IteratorConst it = text.begin();
         double v = viaLongDouble
                        ? static_cast<double>(Zel::sequenceToValue(
                              it, text.end(), static_cast<long double*>(nullptr)))
                        : Zel::sequenceToValue(it, text.end(), static_cast<double*>(nullptr));
         EXPECT_EQ(v, c.value) << c.text;
         EXPECT_EQ(static_cast<std::size_t>(it - text.begin()), c.consumed) << c.text;
      }
   }
   // Kept out of the table, since comparing a NaN with EXPECT_EQ would fail even when the reader
   // is right.
   EXPECT_TRUE(std::isnan(readDouble("-nan")));
   EXPECT_TRUE(std::isnan(readDouble("NaN")));
}

TEST(DoubleText, MalformedOrOutOfRangeTextRaisesAndConsumesNothing) {
   // The message of each reader; null where that reader accepts the text.
   struct Case {
      char const* text;
      char const* doubleMessage;
      char const* longDoubleMessage;
   };
   // "nano" is refused as a whole although it starts with nan, and "1e" is an error rather than a
   // 1 followed by an e. Quotes inside the found text appear escaped in the message. 1e400 is too
   // large only for a double, 1e99999 for both types.
   Case const cases[] = {
       {"", "expected a number, found end of text", "expected a number, found end of text"},
       {"abc", "expected a number, found 'abc'", "expected a number, found 'abc'"},
       {"nano", "expected a number, found 'nano'", "expected a number, found 'nano'"},
       {"-", "expected a number, found '-'", "expected a number, found '-'"},
       {".", "expected a number, found '.'", "expected a number, found '.'"},
       {"e5", "expected a number, found 'e5'", "expected a number, found 'e5'"},
       {"'1'", "expected a number, found '\\'1\\''", "expected a number, found '\\'1\\''"},
       {"1e", "malformed exponent in number at '1e'", "malformed exponent in number at '1e'"},
       {"1e+x", "malformed exponent in number at '1e+x'", "malformed exponent in number at '1e+x'"},
       {"1e400", "number out of range for a double: 1e400", nullptr},
       {"1e99999", "number out of range for a double: 1e99999",
        "number out of range for a long double: 1e99999"},
   };
   for (auto const& c : cases) {
      String8 text(c.text);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(rangeMessageOf(
                    [&] { Zel::sequenceToValue(it, text.end(), static_cast<double*>(nullptr)); }),
                c.doubleMessage);
      EXPECT_EQ(it, text.begin()) << c.text;
      // The failed double read left the iterator at the start, so the second reader can use it
      // without a reset.
      if (c.longDoubleMessage) {
         EXPECT_EQ(rangeMessageOf([&] {
                      Zel::sequenceToValue(it, text.end(), static_cast<long double*>(nullptr));
                   }),
                   c.longDoubleMessage);
         EXPECT_EQ(it, text.begin()) << c.text;
      }
   }
}

}  // namespace

/*
 * Checks the quoted text form of String8 in both directions. valueToStrep prints a value in single
 * quotes with escapes, and sequenceToValue reads one back, leaving the iterator just after the
 * closing quote. Tables pin the exact output and error texts, and a round trip over the 256 byte
 * values ties the two directions together.
 */
#include <Zel/TextString.h>
#include <gtest/gtest.h>

#include <string>

#include "zel/RangeErrorOf.h"

using Zel::String8;

namespace {

// The null pointer carries no value, only the type to read. If the read throws, consumed is left
// unwritten.
String8 readString(String8 const& text, std::size_t* consumed = nullptr) {
   String8::IteratorConst it = text.begin();
   String8 v = Zel::sequenceToValue(it, text.end(), static_cast<String8*>(nullptr));
   if (consumed) *consumed = static_cast<std::size_t>(it - text.begin());
   return v;
}

TEST(StringText, PrintsSingleQuotesWithBackslashEscapes) {
   struct Case {
      String8 value;
      char const* text;
   };
   // The explicit length 8 (3 + 1 + 4) keeps the embedded NUL, at which a plain C string would
   // end.
   Case const cases[] = {
       {"", "''"},
       {"Ethernet1", "'Ethernet1'"},
       {"it's", "'it\\'s'"},
       {"say \"hi\"", "'say \"hi\"'"},
       {"back\\slash", "'back\\\\slash'"},
       {"tab\tnl\ncr\r", "'tab\\tnl\\ncr\\r'"},
       {String8("nul\0byte", 8), "'nul\\x00byte'"},
       {"\x7f\x80\xff", "'\\x7f\\x80\\xff'"},
   };
   for (auto const& c : cases) EXPECT_EQ(Zel::valueToStrep(c.value), c.text);
}

TEST(StringText, EveryByteRoundTrips) {
   std::string all;
   // The counter is an int because an 8-bit one would wrap before it reached 256.
   for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
   String8 printed = Zel::valueToStrep(String8(all));
   std::size_t consumed = 0;
   EXPECT_EQ(readString(printed, &consumed), String8(all));
   EXPECT_EQ(consumed, printed.size());
}

TEST(StringText, ReadsEitherQuoteAndStopsAfterTheClosingOne) {
   std::size_t consumed = 0;
   EXPECT_EQ(readString("  'a\"b', 'next'", &consumed), "a\"b");
   // Two blanks and the five characters of the quoted string make 7; the comma stays unread.
   EXPECT_EQ(consumed, 7u);
   EXPECT_EQ(readString("\"a'b\\\"c\" x", &consumed), "a'b\"c");
   EXPECT_EQ(consumed, 8u);
   EXPECT_EQ(readString("'\\x41\\x4a'"), "AJ");
}

TEST(StringText, MalformedStringRaisesAndConsumesNothing) {
   struct Case {
      char const* text;
      char const* message;
   };
   // An unterminated string is reported from its opening quote, a bad escape from its backslash.
   // Input that ends after a lone backslash is unterminated, but input that ends after \x is a bad
   // escape.
   Case const cases[] = {
       {"", "expected a quoted string, found end of text"},
       {"abc", "expected a quoted string, found 'abc'"},
       {"'abc", "unterminated string starting at '\\'abc'"},
       {"'ab\\", "unterminated string starting at '\\'ab\\\\'"},
       {"'ab\"", "unterminated string starting at '\\'ab\"'"},
       {"'\\q'", "bad escape in string at '\\\\q\\''"},
       {"'\\x4'", "bad \\x escape in string, expected two hex digits at '\\\\x4\\''"},
       {"'\\xZZ'", "bad \\x escape in string, expected two hex digits at '\\\\xZZ\\''"},
       {"'\\x", "bad \\x escape in string, expected two hex digits at '\\\\x'"},
   };
   for (auto const& c : cases) {
      String8 text(c.text);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(rangeMessageOf(
                    [&] { Zel::sequenceToValue(it, text.end(), static_cast<String8*>(nullptr)); }),
                c.message);
      EXPECT_EQ(it, text.begin()) << c.text;
   }
}

}  // namespace

/*
 * Checks how Zel::needString matches a pattern at an iterator and moves that iterator past the
 * text it matched. Two tests run tables of cases: one gives the number of characters consumed on
 * success, the other the exact error text on a mismatch, after which the iterator must stand where
 * it began. The last test ends the range inside a longer string.
 */
#include <Zel/TextScan.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zel/RangeErrorOf.h"

using ::testing::HasSubstr;
using Zel::String8;

namespace {

struct PatternCase {
   char const* pattern;
   char const* input;
   std::size_t consumed;
};

TEST(NeedString, BlankAcceptsAnyRunOfWhitespaceIncludingNone) {
   // A blank in the pattern takes zero or more whitespace characters. In the second case it takes
   // four and the word five, so 9 are consumed and the '(' stays unread.
   PatternCase const cases[] = {
       {" Value", "Value(", 5},
       {" Value", " \t\n Value(", 9},
       {" (", "(x", 1},
       {"} ", "}", 1},
       {"} ", "}  \r\n)", 5},
       {" : ", ":x", 1},
       {" : ", "  :  x", 5},
       {"a b", "ab", 2},
       {"a b", "a \v\f b", 6},
       {"", "anything", 0},
       {" ", "", 0},
   };
   for (auto const& c : cases) {
      String8 text(c.input);
      String8::IteratorConst it = text.begin();
      Zel::needString(it, text.end(), c.pattern);
      EXPECT_EQ(static_cast<std::size_t>(it - text.begin()), c.consumed)
          << "pattern '" << c.pattern << "' on '" << c.input << "'";
   }
}

TEST(NeedString, MismatchNamesExpectedAndFoundAndConsumesNothing) {
   struct Case {
      char const* pattern;
      char const* input;
      char const* message;
   };
   // The found text starts where the unmatched word should have begun, not at the first differing
   // character: 'ab cd' on 'ab c' reports 'c'. Long input is cut after 20 characters.
   Case const cases[] = {
       {" Value", "  Valeu(", "expected 'Value', found 'Valeu('"},
       {" (", "[1", "expected '(', found '[1'"},
       {" (", "   ", "expected '(', found end of text"},
       {"ab cd", "ab c", "expected 'cd', found 'c'"},
       {"x", "X", "expected 'x', found 'X'"},
       {" ,", "\x01", "expected ',', found '\\x01'"},
       {" V", "this text is much longer than a snippet",
        "expected 'V', found 'this text is much lo'..."},
   };
   for (auto const& c : cases) {
      String8 text(c.input);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(rangeMessageOf([&] { Zel::needString(it, text.end(), c.pattern); }), c.message);
      EXPECT_EQ(it, text.begin()) << "pattern '" << c.pattern << "' moved the position";
   }
}

TEST(NeedString, StopsAtTheEndOfTheRangeNotAtTheEndOfTheString) {
   String8 text("( (");
   String8::IteratorConst it = text.begin();
   String8::IteratorConst end = text.begin() + 1;
   EXPECT_THAT(rangeMessageOf([&] { Zel::needString(it, end, "( ("); }),
               HasSubstr("found end of text"));
}

}  // namespace

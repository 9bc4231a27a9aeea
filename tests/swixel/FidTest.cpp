/*
 * Checks the decimal text form of Fid: what is written reads back, the reader stops at the first
 * character after the number, and bad text raises an error without moving the iterator.
 */
#include <Bridging/Fid.h>
#include <Zel/TextWhole.h>
#include <gtest/gtest.h>

#include "zel/RangeErrorOf.h"

using Bridging::Fid;
using Zel::String8;

namespace {

TEST(Fid, TextIsTheDecimalNumberAndReadsBack) {
   for (Zel::U16 v : {Zel::U16(0), Zel::U16(1), Zel::U16(4094), Zel::U16(65535)}) {
      String8 text = Bridging::valueToStrep(Fid(v));
      EXPECT_EQ(text, Zel::valueToStrep(static_cast<unsigned>(v)));
      EXPECT_EQ(Zel::strepToValue<Fid>(text), v);
   }
}

TEST(Fid, TextConstructorReadsDecimalAndStopsAfterIt) {
   String8 text("  42, 'address'");
   String8::IteratorConst it = text.begin();
   // Leading blanks are skipped, and the iterator is left on the comma for whoever parses the next
   // value.
   EXPECT_EQ(Fid(it, text.end()), 42);
   EXPECT_EQ(String8(it), ", 'address'");
}

TEST(Fid, OutOfRangeOrGarbageRaisesAndConsumesNothing) {
   struct Case {
      char const* text;
      char const* message;
   };
   // 65536 is one past the 16-bit maximum. The long number does not fit in 64 bits either, and
   // must still be reported as out of range with its digits intact.
   Case const cases[] = {
       {"65536", "forwarding database id out of range: 65536 (at most 65535)"},
       {"99999999999999999999999",
        "forwarding database id out of range: 99999999999999999999999 (at most 65535)"},
       {"-1", "expected forwarding database id, found '-1'"},
       {"fid", "expected forwarding database id, found 'fid'"},
       {"", "expected forwarding database id, found end of text"},
   };
   for (auto const& c : cases) {
      String8 text(c.text);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(rangeMessageOf([&] { Fid f(it, text.end()); }), c.message);
      EXPECT_EQ(it, text.begin()) << c.text;
   }
}

}  // namespace

// deserializeAttr and strepToValue: the generic readers over a type's own parser.
#include <Zel/TextAttr.h>
#include <Zel/TextScan.h>
#include <Zel/TextWhole.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "zel/RangeErrorOf.h"

using ::testing::StartsWith;
using Zel::String8;

namespace Sample {

// Plugs in through an overload found by argument-dependent lookup.
struct Level {
   Zel::U32 value = 0;
};
// Reads an L, with or without a blank before it, and a number up to 9. It works on the copy p and
// moves it only after both steps have succeeded, so a failure leaves the caller's position alone.
// The last parameter is never used; its type selects the overload.
Level sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, Level*) {
   String8::IteratorConst p = it;
   Zel::needString(p, end, " L");
   Level l{static_cast<Zel::U32>(Zel::readUnsigned(p, end, 9, "level"))};
   it = p;
   return l;
}

// Plugs in through a text constructor.
struct Word {
   // Passes the caller's iterator straight on, so the quoted-string reader both fills text and
   // moves the position past the closing quote.
   Word(String8::IteratorConst& it, String8::IteratorConst const& end)
       : text(Zel::sequenceToValue(it, end, static_cast<String8*>(nullptr))) {}
   String8 text;
};

// A reader that fails with something other than a range error.
struct Broken {};
Broken sequenceToValue(String8::IteratorConst&, String8::IteratorConst const&, Broken*) {
   throw Zel::InternalException("reader is broken");
}

}  // namespace Sample

namespace {

TEST(DeserializeAttr, ReadsThroughTheTypesOwnParser) {
   String8 text("L7, 'word' ");
   String8::IteratorConst it = text.begin();
   EXPECT_EQ(Zel::deserializeAttr<Sample::Level>(it, text.end(), nullptr, "level").value, 7u);
   // The separator belongs to neither value, so the caller consumes it between the two reads.
   Zel::needString(it, text.end(), ", ");
   EXPECT_EQ(Zel::deserializeAttr<Sample::Word>(it, text.end(), nullptr, "word").text, "word");
   // The blank after the closing quote stays unread, which puts the iterator one short of the end.
   EXPECT_EQ(it, text.end() - 1);
}

TEST(DeserializeAttr, RangeErrorNamesTheAttributeAndKeepsItsIds) {
   String8 text("L12");
   String8::IteratorConst it = text.begin();
   auto e = rangeErrorOf(
       [&] { Zel::deserializeAttr<Sample::Level>(it, text.end(), nullptr, "oldLevel"); });
   ASSERT_TRUE(e);
   EXPECT_STREQ(e->what(), "attribute oldLevel: level out of range: 12 (at most 9)");
   // The message gains the attribute's name, but the ids must survive, so that code which tests
   // for rangeId still recognises the error.
   EXPECT_TRUE(e->ids().has(Zel::Exception::rangeId));
   // The 12 was refused by the limit of 9 before the level reader stored its position, so the
   // iterator still stands at the L.
   EXPECT_EQ(it, text.begin());

   String8 time("soon");
   // An iterator is only good with the end of its own string, so it is pointed at the new text
   // first.
   it = time.begin();
   EXPECT_THAT(
       rangeMessageOf([&] { Zel::deserializeAttr<double>(it, time.end(), nullptr, "time"); }),
       StartsWith("attribute time: expected a number"));
}

TEST(DeserializeAttr, OtherExceptionsPassUnchanged) {
   String8 text("x");
   String8::IteratorConst it = text.begin();
   try {
      Zel::deserializeAttr<Sample::Broken>(it, text.end(), nullptr, "broken");
      FAIL() << "nothing raised";
   } catch (Zel::RangeException const&) {
      FAIL() << "renamed as a range error";
   } catch (Zel::InternalException const& e) {
      EXPECT_STREQ(e.what(), "reader is broken");
   }
}

TEST(StrepToValue, ReadsAWholeText) {
   EXPECT_EQ(Zel::strepToValue<double>("-2.5"), -2.5);
   EXPECT_EQ(Zel::strepToValue<String8>("'a b'"), "a b");
   EXPECT_EQ(Zel::strepToValue<Sample::Level>(" L3").value, 3u);
}

TEST(StrepToValue, TextLeftOverIsJunkAtItsColumn) {
   struct Case {
      // Returning void lets readers of different result types share one table.
      std::function<void()> parse;
      char const* message;
   };
   // Columns count from 0: in 1.5x the number fills columns 0 to 2, so the x is at 3. A trailing
   // blank is junk too. In 'a'b' the string ends at its second quote, in column 2, and the b after
   // it is reported.
   Case const cases[] = {
       {[] { Zel::strepToValue<double>("1.5x"); }, "junk at column 3 deserializing 1.5x"},
       {[] { Zel::strepToValue<double>("1.5 "); }, "junk at column 3 deserializing 1.5 "},
       {[] { Zel::strepToValue<String8>("'a'b'"); }, "junk at column 3 deserializing 'a'b'"},
       {[] { Zel::strepToValue<Sample::Level>("L3,"); }, "junk at column 2 deserializing L3,"},
   };
   for (auto const& c : cases) {
      auto e = rangeErrorOf(c.parse);
      ASSERT_TRUE(e);
      EXPECT_STREQ(e->what(), c.message);
      EXPECT_TRUE(e->ids().has(Zel::Exception::deserializeJunkId));
      EXPECT_TRUE(e->recoverable());
   }
}

TEST(StrepToValue, AReaderErrorIsNotReportedAsJunk) {
   // The L matches but no digit follows, so the level reader itself fails and the check for
   // leftover text is never reached.
   auto e = rangeErrorOf([] { Zel::strepToValue<Sample::Level>("L"); });
   ASSERT_TRUE(e);
   EXPECT_FALSE(e->ids().has(Zel::Exception::deserializeJunkId));
   EXPECT_STREQ(e->what(), "expected level, found end of text");
}

}  // namespace

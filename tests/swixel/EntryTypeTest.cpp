/*
 * Checks the text form of EntryType in both directions. Named values are written in single quotes
 * and read back quoted or bare, while numbers without a name travel as plain decimal. Text that
 * cannot be read must raise an error with an exact message and leave the iterator where it was.
 */
#include <Bridging/EntryType.h>
#include <Zel/TextAttr.h>
#include <Zel/TextWhole.h>
#include <gtest/gtest.h>

#include "zel/RangeErrorOf.h"

using Bridging::EntryType;
using Bridging::EntryTypeInstance;
using Zel::String8;

namespace {

// One value per counter of the general status, in the counters' order.
char const* const namesInOrder[] = {
    "unknown",           "learnedDynamic",       "learnedSecure",      "configuredDynamic",
    "configuredSecure",  "configuredStatic",     "peerDynamic",        "peerStatic",
    "peerSecure",        "learnedRemote",        "configuredRemote",   "receivedRemote",
    "peerLearnedRemote", "peerConfiguredRemote", "peerReceivedRemote",
};

TEST(EntryType, EachValueHasItsNameAndReadsBackFromItQuotedOrBare) {
   for (Zel::U32 v = 0; v <= Bridging::entryTypeMaxNamed; ++v) {
      EntryType t = EntryTypeInstance(v);
      // The value is the index into namesInOrder, which has 15 entries for 0 to 14. Raising
      // entryTypeMaxNamed requires a new name there, or this reads past the array.
      String8 name(namesInOrder[v]);
      EXPECT_STREQ(Bridging::entryTypeName(t), namesInOrder[v]);
      EXPECT_EQ(Bridging::valueToStrep(t), "'" + name + "'");
      EXPECT_EQ(Zel::strepToValue<EntryType>(Bridging::valueToStrep(t)), t);
      EXPECT_EQ(Zel::strepToValue<EntryType>(name), t);
      EXPECT_EQ(Zel::strepToValue<EntryType>("\"" + name + "\""), t);
   }
   EXPECT_EQ(EntryTypeInstance(14), EntryType::peerReceivedRemote);
}

TEST(EntryType, NumbersWithoutANameSurviveAsNumbers) {
   // 15 is the first number past the names and 0xffffffff the largest the type holds.
   for (Zel::U32 v : {15u, 16u, 1000u, 0xffffffffu}) {
      EntryType t = EntryTypeInstance(v);
      EXPECT_EQ(Bridging::entryTypeName(t), nullptr);
      String8 text = Bridging::valueToStrep(t);
      EXPECT_EQ(text, Zel::valueToStrep(v));
      EXPECT_EQ(static_cast<Zel::U32>(Zel::strepToValue<EntryType>(text)), v);
   }
   // A named value can also be read by its number, though it is written by name.
   EXPECT_EQ(Zel::strepToValue<EntryType>("3"), EntryType::configuredDynamic);
}

TEST(EntryType, MalformedTextRaisesAndConsumesNothing) {
   struct Case {
      char const* text;
      char const* message;
   };
   // Quotes make the text a name, so '15' is refused although a bare 15 is read. Names are
   // case-sensitive, and 4294967296 is one more than 32 bits can hold.
   Case const cases[] = {
       {"'bogus'", "no entry type named 'bogus'"},
       {"LearnedDynamic", "no entry type named 'LearnedDynamic'"},
       {"'15'", "no entry type named '15'"},
       {"4294967296", "entry type out of range: 4294967296 (at most 4294967295)"},
       {"-1", "expected an entry type, found '-1'"},
       {"", "expected an entry type, found end of text"},
       {"'learnedDynamic", "unterminated string starting at '\\'learnedDynamic'"},
   };
   for (auto const& c : cases) {
      String8 text(c.text);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(rangeMessageOf([&] {
                   // The typed null pointer selects the EntryType overload.
                   Bridging::sequenceToValue(it, text.end(), static_cast<EntryType*>(nullptr));
                }),
                c.message);
      EXPECT_EQ(it, text.begin()) << c.text;
   }
}

// The name joins parts of real ones without being one. The error must carry the attribute's name
// in front of the reader's own message.
TEST(EntryType, AttributeReaderNamesTheField) {
   String8 text("'learnedStatic'");
   String8::IteratorConst it = text.begin();
   EXPECT_EQ(rangeMessageOf(
                 [&] { Zel::deserializeAttr<EntryType>(it, text.end(), nullptr, "oldEtype"); }),
             "attribute oldEtype: no entry type named 'learnedStatic'");
}

}  // namespace

#include <Linkos/IntfId.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/TextWhole.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zel/RangeErrorOf.h"

using Linkos::IntfId;
using Linkos::IntfNameTable;
using ::testing::HasSubstr;
using Zel::String8;

namespace {

TEST(IntfId, EqualExactlyWhenTheNamesAre) {
   IntfId a(String8("Ethernet1"));
   EXPECT_EQ(a, IntfId(String8("Ethernet1")));
   EXPECT_NE(a, IntfId(String8("Ethernet2")));
   EXPECT_NE(a, IntfId(String8("ethernet1")));
   EXPECT_EQ(a.name(), "Ethernet1");
   EXPECT_EQ(IntfId(), IntfId(String8()));
   EXPECT_TRUE(IntfId().empty());
   EXPECT_EQ(IntfId().name(), "");
   EXPECT_EQ(IntfId().hash(), IntfId(String8()).hash());
}

TEST(IntfId, HandleInitializedWithTheEmptyNameGivesTheDefault) {
   IntfId id(String8("Ethernet3"));
   id.handleInitialized(String8());
   EXPECT_EQ(id, IntfId());
   EXPECT_EQ(id.hash(), IntfId().hash());
}

// Ids made in the reverse of name order get increasing table indexes; the order must still be
// the names' order, as it is in a process whose table holds them the other way round.
TEST(IntfId, OrdersByNameNotByTableIndex) {
   IntfId later(String8("order-zz"));
   IntfId middle(String8("order-mm"));
   IntfId earlier(String8("order-aa"));
   EXPECT_LT(earlier, middle);
   EXPECT_LT(middle, later);
   EXPECT_GT(later, earlier);
   EXPECT_FALSE(later < later);
   EXPECT_LT(IntfId(), earlier);  // the empty name is first
}

TEST(IntfId, HashDependsOnTheNameOnly) {
   IntfNameTable forward(16);
   IntfNameTable backward(16);
   char const* names[] = {"hash-a", "hash-b"};
   forward.intern(names[0]);
   forward.intern(names[1]);
   backward.intern(names[1]);
   backward.intern(names[0]);
   for (char const* n : names) {
      Zel::U32 f = forward.intern(n);
      Zel::U32 b = backward.intern(n);
      ASSERT_NE(f, b) << n;  // the point of the test
      EXPECT_EQ(forward.entry(f).hash, backward.entry(b).hash) << n;
      EXPECT_EQ(IntfId(String8(n)).hash(), forward.entry(f).hash) << n;
   }
   EXPECT_NE(IntfId(String8("hash-a")).hash(), IntfId(String8("hash-b")).hash());
}

TEST(IntfId, AcceptsAnyNameUpToSixtyFourBytesWithoutControlCharacters) {
   std::string const longest(IntfNameTable::maxNameLength, 'x');
   char const* names[] = {"eth0",        "eth0.100",        "Ethernet1/1", "Port-Channel10",
                          "br-lan",      "veth1234567890a", "vlan@eth0",   "with space",
                          "caf\xc3\xa9", longest.c_str()};
   for (char const* n : names) {
      IntfId id{String8(n)};
      EXPECT_EQ(id.name(), n);
      EXPECT_EQ(id, IntfId(String8(n)));
   }
}

TEST(IntfId, MalformedNameRaisesAndLeavesTheIdUnchanged) {
   struct Case {
      String8 name;
      char const* message;
   };
   Case const cases[] = {
       {String8(std::string(65, 'y')),
        "interface name too long (65 bytes, at most 64): "
        "'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
        "yyyyyyyyyyyyyyyyyyyyyyy'"},
       {String8("eth\x01"), "interface name contains a control character: 'eth\\x01'"},
       {String8("eth\0x", 5), "interface name contains a control character: 'eth\\x00x'"},
       {String8("tab\t"), "interface name contains a control character: 'tab\\t'"},
       {String8("del\x7f"), "interface name contains a control character: 'del\\x7f'"},
   };
   IntfNameTable& table = IntfNameTable::processTable();
   for (auto const& c : cases) {
      IntfId id(String8("Ethernet9"));
      Zel::U32 sizeBefore = table.size();
      EXPECT_EQ(rangeMessageOf([&] { id.handleInitialized(c.name); }), c.message);
      EXPECT_EQ(id, IntfId(String8("Ethernet9")));
      EXPECT_EQ(table.size(), sizeBefore);
   }
}

TEST(IntfNameTable, RefusesNewNamesWhenFullAndKeepsServingOldOnes) {
   IntfNameTable table(4);  // the empty name and three more
   Zel::U32 a = table.intern("a");
   table.intern("b");
   table.intern("c");
   EXPECT_EQ(table.size(), 4u);
   auto e = rangeErrorOf([&] { table.intern("d"); });
   ASSERT_TRUE(e);
   EXPECT_STREQ(e->what(), "interface name table is full (4 names); cannot add 'd'");
   EXPECT_EQ(table.size(), 4u);
   EXPECT_EQ(table.intern("a"), a);
   EXPECT_EQ(table.intern(""), 0u);
   EXPECT_EQ(table.entry(a).name(), "a");
}

TEST(IntfNameTable, TwoThreadsInterningTheSameNamesAgreeOnEveryIndex) {
   constexpr int count = 3000;  // spans several chunks of the table
   IntfNameTable table(4096);
   std::vector<std::string> names;
   for (int i = 0; i < count; ++i) names.push_back("race" + std::to_string(i));
   std::vector<Zel::U32> up(count), down(count);
   std::thread t1([&] {
      for (int i = 0; i < count; ++i) up[i] = table.intern(names[i]);
   });
   std::thread t2([&] {
      for (int i = count - 1; i >= 0; --i) {
         down[i] = table.intern(names[i]);
         // Read back what the other thread may just have published.
         EXPECT_EQ(table.entry(down[i]).name(), names[i]);
      }
   });
   t1.join();
   t2.join();
   EXPECT_EQ(table.size(), static_cast<Zel::U32>(count + 1));
   for (int i = 0; i < count; ++i) {
      ASSERT_EQ(up[i], down[i]) << names[i];
      EXPECT_EQ(table.entry(up[i]).name(), names[i]);
      EXPECT_EQ(table.entry(up[i]).hash, IntfNameTable::nameHash(names[i]));
   }
}

TEST(IntfIdText, PrintsTheNameAsAQuotedString) {
   EXPECT_EQ(Linkos::valueToStrep(IntfId(String8("Ethernet1"))), "'Ethernet1'");
   EXPECT_EQ(Linkos::valueToStrep(IntfId()), "''");
   EXPECT_EQ(Linkos::valueToStrep(IntfId(String8("it's"))), "'it\\'s'");
}

TEST(IntfIdText, EveryPrintedNameReadsBack) {
   std::string const longest(IntfNameTable::maxNameLength, 'z');
   char const* names[] = {"",           "Ethernet1",   "it's",         "a\\b",
                          "with space", "caf\xc3\xa9", longest.c_str()};
   for (char const* n : names) {
      IntfId id{String8(n)};
      EXPECT_EQ(Zel::strepToValue<IntfId>(Linkos::valueToStrep(id)), id) << n;
   }
}

TEST(IntfIdText, ReadsABareNameUpToTheFirstOtherCharacter) {
   String8 text("  Ethernet1/1.100, 'next'");
   String8::IteratorConst it = text.begin();
   EXPECT_EQ(Linkos::sequenceToValue(it, text.end(), static_cast<IntfId*>(nullptr)),
             IntfId(String8("Ethernet1/1.100")));
   EXPECT_EQ(String8(it), ", 'next'");
   EXPECT_EQ(Zel::strepToValue<IntfId>("\"vlan@eth0\""), IntfId(String8("vlan@eth0")));
}

TEST(IntfIdText, MalformedTextRaisesAndConsumesNothing) {
   struct Case {
      String8 text;
      char const* message;
   };
   Case const cases[] = {
       {"", "expected an interface name, found end of text"},
       {", x", "expected an interface name, found ', x'"},
       {"'Ethernet1", "unterminated string starting at '\\'Ethernet1'"},
       {"'eth\\x01'", "interface name contains a control character: 'eth\\x01'"},
       {String8("'" + std::string(65, 'q') + "'"), "interface name too long (65 bytes"},
   };
   for (auto const& c : cases) {
      String8::IteratorConst it = c.text.begin();
      EXPECT_THAT(rangeMessageOf([&] {
                     Linkos::sequenceToValue(it, c.text.end(), static_cast<IntfId*>(nullptr));
                  }),
                  ::testing::StartsWith(c.message));
      EXPECT_EQ(it, c.text.begin()) << c.text;
   }
}

}  // namespace

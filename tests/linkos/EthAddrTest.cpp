/*
 * Pins down how an EthAddr compares and hashes, and how it converts to and from text. Printing
 * goes through valueToStrep and gives one form, while sequenceToValue reads several, taking an
 * iterator by reference that it moves past the address on success and leaves alone on failure. The
 * tests share one constant address, so the accepted spellings can be compared with a single value.
 */
#include <Linkos/EthAddr.h>
#include <Zel/TextWhole.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "zel/RangeErrorOf.h"

using Linkos::EthAddr;
using Zel::String8;

namespace {

EthAddr const sample(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);

TEST(EthAddr, ComparesByteWiseInTransmissionOrder) {
   EXPECT_EQ(sample, EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c));
   EXPECT_NE(sample, EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0d));
   // The first differing byte decides: here byte four is 0 against 1, so the 0xff after it does
   // not count.
   EXPECT_LT(EthAddr(0, 0, 0, 0, 0, 0xff), EthAddr(0, 0, 0, 0, 1, 0));
   EXPECT_LT(EthAddr(0, 0xff, 0xff, 0xff, 0xff, 0xff), EthAddr(1, 0, 0, 0, 0, 0));
   EXPECT_TRUE(EthAddr().isZero());
   EXPECT_FALSE(sample.isZero());
   EXPECT_EQ(sample.hash(), EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c).hash());
   EXPECT_NE(sample.hash(), EthAddr(0x0c, 0x0b, 0x0a, 0x73, 0x1c, 0x00).hash());
}

TEST(EthAddrText, PrintsLowerCaseHexPairsJoinedByColons) {
   EXPECT_EQ(Linkos::valueToStrep(sample), "00:1c:73:0a:0b:0c");
   EXPECT_EQ(Linkos::valueToStrep(EthAddr()), "00:00:00:00:00:00");
   EXPECT_EQ(Linkos::valueToStrep(EthAddr(0xff, 0xfe, 0xab, 0xcd, 0xef, 0x10)),
             "ff:fe:ab:cd:ef:10");
}

TEST(EthAddrText, ReadsBothFormsQuotedOrNot) {
   struct Case {
      char const* text;
      std::size_t consumed;
   };
   // The consumed count includes leading spaces and both quotes: two spaces, a quote, 17
   // characters and a quote make 21. Text after the address stays unread.
   Case const cases[] = {
       {"00:1c:73:0a:0b:0c", 17},
       {"00:1C:73:0A:0B:0C", 17},
       {"001c.730a.0b0c", 14},
       {"001C.730A.0B0C", 14},
       {"  '00:1c:73:0a:0b:0c'", 21},
       {"\"001c.730a.0b0c\"", 16},
       {"00:1c:73:0a:0b:0c, 'intf'", 17},
       {"001c.730a.0b0c}", 14},
   };
   for (auto const& c : cases) {
      String8 text(c.text);
      String8::IteratorConst it = text.begin();
      EXPECT_EQ(Linkos::sequenceToValue(it, text.end(), static_cast<EthAddr*>(nullptr)), sample)
          << c.text;
      EXPECT_EQ(static_cast<std::size_t>(it - text.begin()), c.consumed) << c.text;
   }
}

TEST(EthAddrText, RandomAddressesRoundTrip) {
   // The fixed seed gives the same 200 addresses on every run, so a failure can be repeated.
   std::mt19937 bytes(7);
   for (int i = 0; i < 200; ++i) {
      EthAddr a(static_cast<Zel::U8>(bytes()), static_cast<Zel::U8>(bytes()),
                static_cast<Zel::U8>(bytes()), static_cast<Zel::U8>(bytes()),
                static_cast<Zel::U8>(bytes()), static_cast<Zel::U8>(bytes()));
      EXPECT_EQ(Zel::strepToValue<EthAddr>(Linkos::valueToStrep(a)), a);
   }
}

TEST(EthAddrText, MalformedAddressRaisesAndConsumesNothing) {
   // Near misses of both forms: a wrong number of digits or groups, mixed or foreign separators,
   // unmatched quotes, and a space inside the quotes.
   char const* const bad[] = {
       "",
       "00:1c:73:0a:0b",
       "00:1c:73:0a:0b:0c:0d",
       "00:1c:73:0a:0b:0c0",
       "00:1c:73:0a:0b:0",
       "0:1c:73:0a:0b:0c",
       "00-1c-73-0a-0b-0c",
       "00:1c:73.0a0b.0c",
       "001c.730a",
       "001c.730a.0b0c0",
       "001c.730a.0b0c.",
       "001c730a0b0c",
       "gg:1c:73:0a:0b:0c",
       "'00:1c:73:0a:0b:0c",
       "'00:1c:73:0a:0b:0c\"",
       "' 00:1c:73:0a:0b:0c'",
   };
   for (char const* b : bad) {
      String8 text(b);
      String8::IteratorConst it = text.begin();
      EXPECT_THAT(rangeMessageOf([&] {
                     Linkos::sequenceToValue(it, text.end(), static_cast<EthAddr*>(nullptr));
                  }),
                  ::testing::StartsWith("expected an Ethernet address (xx:xx:xx:xx:xx:xx or "
                                        "xxxx.xxxx.xxxx), found "))
          << b;
      // A caller can try another reading from the same place after the exception.
      EXPECT_EQ(it, text.begin()) << b;
   }
}

}  // namespace

// The attribute-log forms of EthAddr and IntfId: the exact bytes, the round trip, and readers
// that refuse malformed input without consuming any of it.
#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include "zel/WireMessage.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "zel/RangeErrorOf.h"

using Linkos::EthAddr;
using Linkos::IntfId;
using Linkos::IntfNameTable;
using Zel::String8;
using Zel::U8;
namespace Log = Zel::NboAttrLog;

namespace {

using Message = hwtest::WireMessage;

std::vector<U8> lengthAndName(std::string const& name) {
   std::vector<U8> v;
   v.push_back(static_cast<U8>(name.size()));
   for (char c : name) v.push_back(static_cast<U8>(c));
   return v;
}

TEST(EthAddrWire, IsItsSixBytesInOrder) {
   EthAddr const a(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);
   Message m([&](auto const& out) {
      out << a;
      out.ptr() << a;
   });
   EXPECT_EQ(m.payload, (std::vector<U8>{0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c, 0x00, 0x1c, 0x73, 0x0a,
                                         0x0b, 0x0c}));
   EXPECT_EQ(EthAddr(m.in.ptr(), Zel::StreamBogon{}), a);
   EXPECT_EQ(EthAddr(m.in.ptr(), Zel::StreamBogon{}), a);
   EXPECT_EQ(m.in->unreadBytes(), 0u);
}

TEST(EthAddrWire, ShortMessageRaisesAndConsumesNothing) {
   Message m([](auto const& out) { out->bytesIs("\x01\x02\x03\x04\x05", 5); });
   auto before = m.in->readPosition();
   EXPECT_TRUE(rangeErrorOf([&] { EthAddr(m.in.ptr(), Zel::StreamBogon{}); }));
   EXPECT_EQ(m.in->readPosition(), before);
}

TEST(IntfIdWire, IsALengthThenTheNameAndReadsBack) {
   std::string const longest(IntfNameTable::maxNameLength, 'w');
   for (std::string const& name : {std::string(), std::string("Ethernet1"), longest}) {
      IntfId id{String8(name)};
      Message m([&](auto const& out) {
         out << id;
         out.ptr() << id << Zel::Connection::Out::tokenEnd;
      });
      std::vector<U8> expected;
      for (int i = 0; i < 2; ++i) {
         for (U8 b : lengthAndName(name)) expected.push_back(b);
      }
      expected.push_back(Zel::Connection::Out::tokenEnd);
      EXPECT_EQ(m.payload, expected) << name;
      EXPECT_EQ(IntfId(m.in.ptr(), Zel::StreamBogon{}), id);
      EXPECT_EQ(IntfId(m.in.ptr(), Zel::StreamBogon{}), id);
      EXPECT_EQ(m.in->nextToken(), Zel::Connection::Out::tokenEnd);
   }
}

TEST(IntfIdWire, MalformedNameRaisesAndConsumesNothing) {
   struct Case {
      char const* what;
      std::vector<U8> bytes;
      char const* message;
   };
   std::vector<U8> tooLong = lengthAndName(std::string(65, 'x'));
   Case const cases[] = {
       {"length past the bound", tooLong,
        "interface name in the attribute log too long (65 bytes, at most 64)"},
       {"name cut short", {5, 'e', 't', 'h'}, nullptr},
       {"no length", {}, nullptr},
       {"control character",
        {4, 'e', 't', 'h', 0x00},
        "interface name contains a control character: 'eth\\x00'"},
   };
   for (auto const& c : cases) {
      SCOPED_TRACE(c.what);
      Message m([&](auto const& out) { out->bytesIs(c.bytes.data(), c.bytes.size()); });
      auto before = m.in->readPosition();
      Zel::U32 tableSize = IntfNameTable::processTable().size();
      auto e = rangeErrorOf([&] { IntfId(m.in.ptr(), Zel::StreamBogon{}); });
      ASSERT_TRUE(e);
      if (c.message) {
         EXPECT_STREQ(e->what(), c.message);
      }
      EXPECT_EQ(m.in->readPosition(), before);
      EXPECT_EQ(IntfNameTable::processTable().size(), tableSize);
   }
}

// Filling the process-wide table would spoil it for every later test, so the fill happens in
// a child process; the child reports by its exit code.
TEST(IntfIdWire, PeerCannotGrowTheProcessTablePastItsBound) {
   EXPECT_EXIT(
       {
          IntfNameTable& table = IntfNameTable::processTable();
          for (Zel::U32 i = 0; table.size() < table.capacity(); ++i) {
             IntfId(String8("fill" + std::to_string(i)));
          }
          Message m([&](auto const& out) {
             out << IntfId(String8("fill1"));
             out->bytesIs(lengthAndName("one-more").data(), 9);
          });
          bool knownNameStillReads =
              IntfId(m.in.ptr(), Zel::StreamBogon{}) == IntfId(String8("fill1"));
          auto before = m.in->readPosition();
          std::string message;
          try {
             IntfId(m.in.ptr(), Zel::StreamBogon{});
          } catch (Zel::RangeException const& e) {
             message = e.what();
          }
          bool ok =
              knownNameStillReads && m.in->readPosition() == before &&
              message == "interface name table is full (65536 names); cannot add 'one-more'" &&
              table.size() == IntfNameTable::processCapacity;
          std::exit(ok ? 0 : 1);
       },
       ::testing::ExitedWithCode(0), "");
}

}  // namespace

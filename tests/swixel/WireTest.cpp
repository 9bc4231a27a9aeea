// The attribute-log forms of Fid (a u16) and EntryType (the log's 32-bit int).
#include <Bridging/EntryType.h>
#include <Bridging/Fid.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include "zel/RangeErrorOf.h"
#include "zel/WireMessage.h"

#include <functional>
#include <vector>

using Bridging::EntryType;
using Bridging::EntryTypeInstance;
using Bridging::Fid;
using Zel::U8;
namespace Log = Zel::NboAttrLog;

namespace {

using Message = hwtest::WireMessage;

// The high byte goes first, so 0x1234 becomes 12 34. One value goes through the smart pointer and
// the other through the raw one, which covers both forms of the operator.
TEST(FidWire, IsABigEndianU16) {
   Message m([](auto const& out) {
      out << Fid(0x1234);
      out.ptr() << Fid(65535) << Zel::Connection::Out::tokenEnd;
   });
   // The payload of this helper includes the end token, unlike the one hwtest::Msg keeps.
   EXPECT_EQ(m.payload, (std::vector<U8>{0x12, 0x34, 0xff, 0xff, Zel::Connection::Out::tokenEnd}));
   EXPECT_EQ(Fid(m.in->nextU16()), 0x1234);
   EXPECT_EQ(Fid(m.in->nextU16()), 65535);
}

// 0xdeadbeef has its top bit set and would be negative as a signed 32-bit int, so it shows that
// the bits pass through unchanged and that a number without a name is not rejected on the wire.
TEST(EntryTypeWire, TravelsAsTheLogsIntAndKeepsUnnamedNumbers) {
   Message m([](auto const& out) {
      out << EntryType::peerReceivedRemote;
      out << int(EntryType::learnedSecure);
      out.ptr() << EntryTypeInstance(0xdeadbeef) << Zel::Connection::Out::tokenEnd;
   });
   // The same bytes as the log's own int encoder writes.
   EXPECT_EQ(m.payload, (std::vector<U8>{0, 0, 0, 14, 0, 0, 0, 2, 0xde, 0xad, 0xbe, 0xef,
                                         Zel::Connection::Out::tokenEnd}));
   EXPECT_EQ(EntryTypeInstance(m.in->nextU32()), EntryType::peerReceivedRemote);
   EXPECT_EQ(EntryTypeInstance(m.in->nextU32()), EntryType::learnedSecure);
   EXPECT_EQ(static_cast<Zel::U32>(EntryTypeInstance(m.in->nextU32())), 0xdeadbeefu);
}

// Covers the raw and the smart pointer for both types. Each must raise the null pointer error
// instead of writing through the pointer.
TEST(SwixelWire, ANullOutputIsRefused) {
   Log::Out* none = nullptr;
   Zel::Ptr<Log::Out> nonePtr;
   std::function<void()> const uses[] = {
       [&] { none << Fid(1); },
       [&] { nonePtr << Fid(1); },
       [&] { none << EntryType::learnedDynamic; },
       [&] { nonePtr << EntryType::learnedDynamic; },
   };
   for (std::size_t i = 0; i < std::size(uses); ++i) {
      // The index tells which of the four uses failed, since they all expect the same message.
      EXPECT_EQ(rangeMessageOf(uses[i]), "null ValidPtr") << "use " << i;
   }
}

}  // namespace

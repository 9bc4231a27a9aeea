// The attribute-log forms of EthAddr and IntfId: the exact bytes, the round trip, and readers
// that refuse malformed input without consuming any of it.
#include <Linkos/EthAddr.h>
#include <Linkos/IntfId.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include "zel/WireMessage.h"

#include <cstdio>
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

// Builds the wire form by hand: one length byte, then the name's bytes. It checks nothing, so it
// can also make names that IntfId refuses. The length must fit in a byte; the longest used here is
// 65.
std::vector<U8> lengthAndName(std::string const& name) {
   std::vector<U8> v;
   v.push_back(static_cast<U8>(name.size()));
   for (char c : name) v.push_back(static_cast<U8>(c));
   return v;
}

TEST(EthAddrWire, IsItsSixBytesInOrder) {
   EthAddr const a(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);
   // Writes once through the smart pointer and once through the raw pointer, as each has its own
   // operator. The payload must hold the same six bytes twice.
   Message m([&](auto const& out) {
      out << a;
      out.ptr() << a;
   });
   EXPECT_EQ(m.payload, (std::vector<U8>{0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c, 0x00, 0x1c, 0x73, 0x0a,
                                         0x0b, 0x0c}));
   EXPECT_EQ(EthAddr(m.in.ptr(), Zel::StreamBogon{}), a);
   EXPECT_EQ(EthAddr(m.in.ptr(), Zel::StreamBogon{}), a);
   // Both reads together must use up all 12 bytes, so the address carries no length or padding.
   EXPECT_EQ(m.in->unreadBytes(), 0u);
}

TEST(EthAddrWire, ShortMessageRaisesAndConsumesNothing) {
   // One byte short of an address.
   Message m([](auto const& out) { out->bytesIs("\x01\x02\x03\x04\x05", 5); });
   auto before = m.in->readPosition();
   EXPECT_TRUE(rangeErrorOf([&] { EthAddr(m.in.ptr(), Zel::StreamBogon{}); }));
   // The five bytes that were there must stay unread, so a caller finds the input where it was.
   EXPECT_EQ(m.in->readPosition(), before);
}

TEST(IntfIdWire, IsALengthThenTheNameAndReadsBack) {
   std::string const longest(IntfNameTable::maxNameLength, 'w');
   // The empty name, a usual one and the longest allowed, whose length byte is 64.
   for (std::string const& name : {std::string(), std::string("Ethernet1"), longest}) {
      IntfId id{String8(name)};
      Message m([&](auto const& out) {
         out << id;
         // The token marks the place right after the second name. A reader that takes a byte too
         // many or too few will not find it there.
         out.ptr() << id << Zel::Connection::Out::tokenEnd;
      });
      // Built without the operator under test, so a mistake shared by writer and reader cannot
      // hide.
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
   // One byte past the limit of 64, with all 65 bytes present, so the refusal is due to the length
   // and not to missing data.
   std::vector<U8> tooLong = lengthAndName(std::string(65, 'x'));
   // Cases without a message only have to raise. In one of these the length promises 5 bytes and 3
   // follow; in the other even the length is missing. The control character case is complete on
   // the wire and fails only when the name is checked.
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
      // Compared again after the failed read, to show that a refused name is not left in the
      // table.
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

// A peer's input pays for the names it makes the process learn; names the process knows are free.
TEST(IntfIdWire, NewNamesAreChargedToTheInputTheyCameFrom) {
   // Interned before the message is read, so decoding it below costs the input nothing.
   IntfId const known(String8("Ethernet1"));
   Message m([&](auto const& out) {
      out << known;
      // These names are written as raw bytes. Writing them through an IntfId would put them in
      // this process's table, and they would then be free to read.
      for (char const* n : {"quota-a", "quota-a", "quota-b"}) {
         std::vector<U8> b = lengthAndName(n);
         out->bytesIs(b.data(), b.size());
      }
   });
   EXPECT_EQ(m.in->newNameQuota(), Zel::ByteConnection::In::defaultNewNameQuota);
   // With a quota of 1, the known name leaves it at 1, the first quota-a brings it to 0, and the
   // second quota-a is known by then and passes at 0. Only quota-b is refused.
   m.in->newNameQuotaIs(1);
   EXPECT_EQ(IntfId(m.in.ptr(), Zel::StreamBogon{}), known);
   EXPECT_EQ(m.in->newNameQuota(), 1u);
   EXPECT_EQ(IntfId(m.in.ptr(), Zel::StreamBogon{}).name(), "quota-a");
   EXPECT_EQ(m.in->newNameQuota(), 0u);
   EXPECT_EQ(IntfId(m.in.ptr(), Zel::StreamBogon{}).name(), "quota-a");

   auto before = m.in->readPosition();
   Zel::U32 tableSize = IntfNameTable::processTable().size();
   EXPECT_EQ(rangeMessageOf([&] { IntfId(m.in.ptr(), Zel::StreamBogon{}); }),
             "the peer has used up its budget of new interface names (0 left, 1 needed); cannot "
             "add 'quota-b'");
   // The refused name stays unread, although its bytes were complete and well formed.
   EXPECT_EQ(m.in->readPosition(), before);
   EXPECT_EQ(IntfNameTable::processTable().size(), tableSize);
}

// Filling the process-wide table would spoil it for every later test, so the fill happens in
// a child process, which reports what went wrong on stderr and by its exit code.
TEST(IntfIdWire, NoNumberOfPeersCanMakeALocalNameFail) {
   EXPECT_EXIT(
       {
          IntfNameTable& table = IntfNameTable::processTable();
          auto fail = [](std::string const& why) {
             std::fprintf(stderr, "%s\n", why.c_str());
             std::exit(1);
          };
          // Peer after peer, each on its own input, sends new names until the table refuses.
          std::string refusal;
          Zel::U32 next = 0;
          int peers = 0;
          while (refusal.empty()) {
             ++peers;
             auto out = Log::Out::outIs(1 << 20);
             out->nextHeaderIs(Log::MsgHeader{Zel::EntityId(3), 386, true, 0, 0, false});
             // The bound is inclusive, so the message holds one name more than the quota. The read
             // loop then ends with the budget refusal instead of running out of input, which would
             // be mistaken for the table's refusal.
             for (Zel::U32 i = 0; i <= Zel::ByteConnection::In::defaultNewNameQuota; ++i) {
                std::vector<U8> b = lengthAndName("peer" + std::to_string(next + i));
                out->bytesIs(b.data(), b.size());
             }
             out->messageDone();
             auto in = Log::In::inIs(1 << 20);
             in->bytesIs(out->flushableBytes().data(), out->flushableBytes().size());
             in->nextHeader();
             try {
                // Leaves only by an exception: either this peer's budget is used up or the table
                // has no room for peers.
                for (;;) {
                   IntfId(in.ptr(), Zel::StreamBogon{});
                   ++next;
                }
             } catch (Zel::RangeException const& e) {
                std::string what = e.what();
                // A budget refusal means trying the next peer; any other text is kept and ends the
                // outer loop.
                if (what.find("budget") == std::string::npos) refusal = what;
             }
             // Stops the loop if the table never refuses, so the test fails instead of running on.
             if (peers > 100) fail("the peers were never refused");
          }
          Zel::U32 const peerLimit =
              IntfNameTable::processCapacity - IntfNameTable::processLocalReserve;
          if (table.size() != peerLimit) fail("peers filled " + std::to_string(table.size()));
          if (refusal.find("no room for more names from peers") == std::string::npos) {
             fail("refused with: " + refusal);
          }
          // The process can still name every interface of its own, up to the whole table.
          try {
             IntfId(String8("Ethernet49/1"));
             // The ids are dropped at once, but their names stay in the table, so the size grows
             // until the reserve is used up too.
             for (Zel::U32 i = 1; table.size() < table.capacity(); ++i) {
                IntfId(String8("local" + std::to_string(i)));
             }
          } catch (Zel::RangeException const& e) {
             fail(std::string("a local name failed: ") + e.what());
          }
          std::exit(0);
       },
       ::testing::ExitedWithCode(0), "");
}

TEST(LinkosWire, ANullOutputOrInputIsRefused) {
   Log::Out* none = nullptr;
   Zel::Ptr<Log::Out> nonePtr;
   Log::In* noInput = nullptr;
   // Covers writing through raw and smart pointers and the three reading constructors. Each use is
   // wrapped so that it runs inside rangeMessageOf, which needs the exception to come from the
   // call.
   std::function<void()> const uses[] = {
       [&] { none << EthAddr(); },
       [&] { nonePtr << EthAddr(); },
       [&] { none << IntfId(); },
       [&] { nonePtr << IntfId(); },
       [&] { EthAddr(noInput, Zel::StreamBogon{}); },
       [&] { IntfId(noInput, Zel::StreamBogon{}); },
       [&] { Linkos::PeerIntfName(noInput, Zel::StreamBogon{}); },
   };
   for (std::size_t i = 0; i < std::size(uses); ++i) {
      // The same message everywhere shows that the pointer is checked before anything is read or
      // written through it.
      EXPECT_EQ(rangeMessageOf(uses[i]), "null ValidPtr") << "use " << i;
   }
}

}  // namespace

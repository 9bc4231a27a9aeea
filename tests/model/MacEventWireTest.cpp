#include <Hostwatch/MacEvent.h>

#include <Linkos/IntfNameTable.h>
#include <Zel/NboAttrLog.h>

#include <gtest/gtest.h>

#include "zel/RangeErrorOf.h"
#include "zel/WireMessage.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

using Hostwatch::MacEvent;
using Zel::NboAttrLog::In;
using Zel::NboAttrLog::MsgHeader;
using Zel::NboAttrLog::Out;

MacEvent sample() {
   return MacEvent(-12.5, Bridging::Fid(0x0102),
                   Linkos::EthAddr(0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff), Linkos::IntfId("Et1"),
                   Linkos::IntfId(""), Bridging::EntryType::peerSecure,
                   Bridging::EntryTypeInstance(0x01020304));
}

// The bytes of `e` as the payload of a message.
std::vector<Zel::U8> payloadOf(MacEvent const& e) {
   return hwtest::WireMessage([&](Zel::Ptr<Out> const& out) { out << e; }).payload;
}

// The payload as one message, followed by a second message for attribute 999.
Zel::Ptr<In> inputOf(std::vector<Zel::U8> const& payload) {
   Zel::Ptr<Out> out = Out::outIs();
   out->nextHeaderIs(MsgHeader{Zel::EntityId(3), 276, true, 0, 0, false});
   out->bytesIs(payload.data(), payload.size());
   out->messageDone();
   out->nextHeaderIs(MsgHeader{Zel::EntityId(3), 999, false, 4, 0, false});
   out << 7u;
   out->messageDone();
   Zel::Ptr<In> in = In::inIs(4096);
   auto bytes = out->flushableBytes();
   in->bytesIs(bytes.data(), bytes.size());
   in->nextHeader();
   return in;
}

TEST(MacEventWire, TheEncodingIsTheFieldsInOrderWithNothingAround) {
   std::vector<Zel::U8> const expected = {
       0xc0, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // time -12.5
       0x01, 0x02,                                      // fid
       0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,              // address
       0x03, 'E',  't',  '1',                           // intf
       0x00,                                            // oldIntf, the empty name
       0x00, 0x00, 0x00, 0x08,                          // etype
       0x01, 0x02, 0x03, 0x04,                          // oldEtype
   };
   EXPECT_EQ(payloadOf(sample()), expected);
}

TEST(MacEventWire, ReadsBackWhatItWrites) {
   for (MacEvent const& e : {sample(), MacEvent()}) {
      Zel::Ptr<In> in = inputOf(payloadOf(e));
      EXPECT_EQ(MacEvent(in.ptr(), Zel::StreamBogon::streamBogon), e);
      EXPECT_EQ(in->unreadBytes(), 0u);
   }
}

TEST(MacEventWire, AShortInputThrowsAndReturnsNoValue) {
   std::vector<Zel::U8> payload = payloadOf(sample());
   for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{12}, payload.size() - 1}) {
      std::vector<Zel::U8> shorter(payload.begin(), payload.begin() + static_cast<long>(cut));
      Zel::Ptr<In> in = inputOf(shorter);
      EXPECT_THROW(MacEvent(in.ptr(), Zel::StreamBogon::streamBogon), Zel::RangeException) << cut;
   }
}

// The bytes of an event on interfaces the writing process knows and this one may not: the
// fields written by hand, since writing them through IntfId would intern the names here.
std::vector<Zel::U8> eventBytes(std::string const& intf, std::string const& oldIntf) {
   std::vector<Zel::U8> b = {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0x1c, 0x73, 0x0a, 0x0b, 0x0c};
   for (std::string const& name : {intf, oldIntf}) {
      b.push_back(static_cast<Zel::U8>(name.size()));
      b.insert(b.end(), name.begin(), name.end());
   }
   b.insert(b.end(), {0, 0, 0, 1, 0, 0, 0, 2});
   return b;
}

// A reader that failed on a late field had consumed the fields before it and interned both
// names: a peer could fill the table with events it never finished.
TEST(MacEventWire, AFailedReadConsumesNothingAndInternsNoName) {
   Linkos::IntfNameTable& table = Linkos::IntfNameTable::processTable();
   std::vector<Zel::U8> const whole = eventBytes("Ethernet-late-1", "Ethernet-late-2");
   for (std::size_t missing : {1, 4, 8}) {
      SCOPED_TRACE(missing);
      Zel::Ptr<In> in = inputOf(std::vector<Zel::U8>(whole.begin(), whole.end() - missing));
      auto const at = in->readPosition();
      Zel::U32 const names = table.size();
      EXPECT_TRUE(rangeErrorOf([&] { MacEvent(in.ptr(), Zel::StreamBogon::streamBogon); }));
      EXPECT_EQ(in->readPosition(), at);
      EXPECT_EQ(table.size(), names);
   }
   // Both names new, room for one: neither is interned.
   Zel::Ptr<In> in = inputOf(whole);
   in->newNameQuotaIs(1);
   Zel::U32 const names = table.size();
   EXPECT_TRUE(rangeErrorOf([&] { MacEvent(in.ptr(), Zel::StreamBogon::streamBogon); }));
   EXPECT_EQ(table.size(), names);
   EXPECT_EQ(in->newNameQuota(), 1u);

   in->newNameQuotaIs(2);
   MacEvent e(in.ptr(), Zel::StreamBogon::streamBogon);
   EXPECT_EQ(e.intf().name(), "Ethernet-late-1");
   EXPECT_EQ(e.oldIntf().name(), "Ethernet-late-2");
   EXPECT_EQ(e.etype(), Bridging::EntryTypeInstance(1));
   EXPECT_EQ(e.oldEtype(), Bridging::EntryTypeInstance(2));
   EXPECT_EQ(table.size(), names + 2);
   EXPECT_EQ(in->newNameQuota(), 0u);
}

TEST(MacEventWire, ANullOutputOrInputIsRefused) {
   Out* none = nullptr;
   Zel::Ptr<Out> nonePtr;
   EXPECT_EQ(rangeMessageOf([&] { none << sample(); }), "null ValidPtr");
   EXPECT_EQ(rangeMessageOf([&] { nonePtr << sample(); }), "null ValidPtr");
   EXPECT_EQ(rangeMessageOf([] { MacEvent(nullptr, Zel::StreamBogon::streamBogon); }),
             "null ValidPtr");
}

}  // namespace

namespace {

// Damaged payloads either decode or fail with a range error, and never read past the message.
TEST(MacEventWire, DamagedPayloadsFailCleanly) {
   std::vector<Zel::U8> const valid = payloadOf(sample());
   std::mt19937 rng(5);
   for (int i = 0; i < 2000; ++i) {
      std::vector<Zel::U8> p = valid;
      for (int e = 0; e < 3; ++e) p[rng() % p.size()] = static_cast<Zel::U8>(rng());
      p.resize(rng() % (p.size() + 4));
      Zel::Ptr<In> in = inputOf(p);
      try {
         MacEvent(in.ptr(), Zel::StreamBogon::streamBogon);
      } catch (Zel::RangeException const&) {
      }
      EXPECT_EQ(in->nextHeader().attrId, 999);
   }
}

}  // namespace

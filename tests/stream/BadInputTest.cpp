// What a peer can do to a connection with bytes of its own making: frames written by hand into
// the connection (the test is the peer), and what the receiving side makes of them. A stream
// that cannot be read on closes the connection; a bad message is dropped whole and counted, and
// since a copy that missed a message of its publisher is no longer known to be exact, the
// subscriber then says why and closes too, and the next connection resyncs the copy. Either way
// nothing of it is applied, and the process goes on serving other connections. What a peer can
// make the process hold is bounded per connection, and a subscriber may not write.
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Linkos/IntfNameTable.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "StreamPair.h"
#include "e2e/StatusDump.h"

namespace {

using Hostwatch::GeneralStatus;
using Zel::Ptr;
using Zel::U16;
using Zel::U32;
using Zel::U64;
using Zel::U8;

// Bytes of the wire in the order docs/attribute-log.md gives them.
struct Wire {
   std::vector<U8> b;
   Wire& u8(U8 v) {
      b.push_back(v);
      return *this;
   }
   Wire& u16(U16 v) { return u8(static_cast<U8>(v >> 8)).u8(static_cast<U8>(v)); }
   Wire& u32(U32 v) { return u16(static_cast<U16>(v >> 16)).u16(static_cast<U16>(v)); }
   Wire& u64(U64 v) { return u32(static_cast<U32>(v >> 32)).u32(static_cast<U32>(v)); }
   Wire& bytes(std::string_view s) {
      b.insert(b.end(), s.begin(), s.end());
      return *this;
   }
   Wire& str(std::string_view s) { return u32(static_cast<U32>(s.size())).bytes(s); }
   Wire& shortStr(std::string_view s) { return u8(static_cast<U8>(s.size())).bytes(s); }
   Wire& section(U8 n) { return u8(0).u8(n); }
   Wire& then(Wire const& w) {
      b.insert(b.end(), w.b.begin(), w.b.end());
      return *this;
   }
};

Wire preamble(U32 version = 1) { return Wire().bytes("ZEL\n").u32(version); }

// A frame whose payload is given whole, tokens included.
Wire rawFrame(U64 eid, Zel::AttributeId attr, U8 variableLength, U32 payloadLength,
              Wire const& payload) {
   Wire header;
   header.u64(eid).u32(static_cast<U32>(attr)).u8(variableLength).u32(payloadLength).u32(0).u8(0);
   return Wire()
       .u32(static_cast<U32>(header.b.size() + payload.b.size()))
       .then(header)
       .then(payload);
}

// A frame with its payload between tokens 1 and 3.
Wire frame(U64 eid, Zel::AttributeId attr, bool variableLength, U32 payloadLength,
           Wire const& values) {
   return rawFrame(eid, attr, variableLength, payloadLength, Wire().u8(1).then(values).u8(3));
}

Wire scalar(U64 eid, Zel::AttributeId attr, U32 v) {
   return frame(eid, attr, false, 4, Wire().u32(v));
}

Wire announcement(Wire const& types, Wire const& argument, U64 eid, Wire const& extra = {}) {
   return frame(
       1, 136, true, 0,
       Wire().section(1).then(types).section(3).then(argument).section(4).u64(eid).then(extra));
}

Wire announceGeneral(std::string_view name, U64 eid) {
   return announcement(Wire().shortStr("Hostwatch::GeneralStatus"), Wire().str(name), eid);
}

Wire announceIntf(std::string_view name, U64 eid) {
   return announcement(
       Wire().shortStr("Hostwatch::IntfStatus").shortStr("Hostwatch::GeneralStatus"),
       Wire().shortStr(name), eid);
}

// A MacEvent on the wire: time, fid, address, intf, oldIntf, etype, oldEtype.
Wire event(std::string_view intf = "Ethernet1") {
   return Wire()
       .u64(0)
       .u16(10)
       .u16(0x001c)
       .u32(0x73010203)
       .shortStr(intf)
       .shortStr("")
       .u32(1)
       .u32(0);
}

Wire member(U64 eid, U32 key, Wire const& ev) {
   return frame(eid, 276, true, 0, Wire().u32(key).then(ev));
}

// One value of a whole state: attribute, length (the value's own unless given), value, and the
// token that closes it.
Wire wholeValue(Zel::AttributeId attr, Wire const& v, int length = -1, U8 close = 3) {
   return Wire()
       .u32(static_cast<U32>(attr))
       .u8(static_cast<U8>(length < 0 ? v.b.size() : std::size_t(length)))
       .then(v)
       .u8(close);
}

Wire wholeState(U64 eid, U8 count, Wire const& values) {
   return frame(eid, Zel::NboAttrLog::wholeStateAttrId, true, 0, Wire().u8(count).then(values));
}

// The peer's ids, on a connection this side opened: 5, 9, 13, ...
constexpr U64 sw = 5;

// A connection that mirrors what this test writes into it as its peer.
struct RawPeer {
   explicit RawPeer(Zel::StreamConnection::Options const& options = {},
                    Ptr<Zel::Dir> dir = Zel::Dir::dirIs(""))
       : mounts(std::move(dir)) {
      auto [mine, theirs] = Zel::MemoryTransport::pairIs(1 << 20);
      peer = std::move(mine);
      conn = Zel::StreamConnection::connectionIs(std::move(theirs),
                                                 Zel::NboAttrLog::Demuxer::roleConnecting, options);
      conn->demuxer()->mountDirIs(mounts);
   }
   void send(Wire const& w) {
      std::span<U8 const> left(w.b);
      while (!left.empty()) {
         auto io = peer->writeSome(left);
         left = left.subspan(io.bytes);
         while (conn->step()) {
         }
         if (io.closed || !conn->isOpen()) break;
      }
   }
   void hangUp() {
      peer->close();
      while (conn->step()) {
      }
   }
   Ptr<GeneralStatus> copy(char const* name) const {
      auto e = mounts->entry(name);
      return e ? Ptr<GeneralStatus>(dynamic_cast<GeneralStatus*>(e->entity())) : nullptr;
   }
   std::string dump() const { return hwe2e::dumpDir(*mounts); }
   U64 refused() const { return conn->demuxer()->messagesRefused(); }
   std::string lastRefusal() const { return conn->demuxer()->lastRefusal().stdString(); }
   // What the connection has written to this test since the last call, after its preamble.
   std::vector<std::string> heard() {
      U8 buf[4096];
      for (;;) {
         auto io = peer->readSome(buf);
         said.insert(said.end(), buf, buf + io.bytes);
         if (io.bytes == 0) break;
      }
      return hwtest::describe(hwtest::decode(said, true));
   }

   Ptr<Zel::Dir> mounts;
   std::unique_ptr<Zel::MemoryTransport> peer;
   Ptr<Zel::StreamConnection> conn;
   std::vector<U8> said;
};

// The preamble, a copy "sw" with a counter and a member.
Wire established() {
   return preamble()
       .then(announceGeneral("sw", sw))
       .then(scalar(sw, 258, 1))
       .then(member(sw, 7, event()));
}

// ---- the table

// A stream that cannot be read on closes the connection; a message refused closes it too, once
// the subscriber has said why.
enum class Outcome { closes, refusesAndCloses };

struct BadInput {
   char const* name;
   bool afterSetUp;  // sent on an established connection
   Wire bytes;
   Outcome outcome;
   char const* says;  // part of the close reason or of the refusal
   bool hangUp = false;
};

std::vector<BadInput> badInputs() {
   Wire typesOfGeneral = Wire().shortStr("Hostwatch::GeneralStatus");
   Wire wrongFlag = rawFrame(sw, 258, 2, 4, Wire().u8(1).u32(9).u8(3));
   Wire truncated = scalar(sw, 258, 9);
   truncated.b.resize(20);
   return {
       {"ForeignProtocol", false, Wire().bytes("GET / HTTP/1.1\r\n"), Outcome::closes,
        "not an attribute log (it sent 47 45 54 20)"},
       {"OtherVersion", false, preamble(2), Outcome::closes, "attribute-log version 2"},
       {"FrameShorterThanAHeader", true, Wire().u32(10), Outcome::closes,
        "shorter than a message header"},
       {"FrameLongerThanAnyFrame", true, Wire().u32((16u << 20) + 1), Outcome::closes,
        "can never fit"},
       {"FrameLongerThanTheReceiveBuffer", true, Wire().u32(300000), Outcome::closes,
        "can never fit the 262144-byte receive buffer"},
       {"HeaderFlagNeitherZeroNorOne", true, wrongFlag, Outcome::closes,
        "a header flag must be 0 or 1"},
       {"TruncatedFrameThenThePeerGoes", true, truncated, Outcome::closes,
        "the peer closed the connection", true},

       {"EntityIdZero", true, scalar(0, 258, 9), Outcome::refusesAndCloses, "no entity has id 0"},
       {"EvenEntityId", true, scalar(6, 258, 9), Outcome::refusesAndCloses, "no entity has id 0x6"},
       {"UnboundEntityId", true, scalar(9, 258, 9), Outcome::refusesAndCloses,
        "no entity has id 0x9"},
       {"ConnectionIdForAnAttribute", true, scalar(1, 258, 9), Outcome::refusesAndCloses,
        "no connection message has attribute 258"},
       {"AnnouncedIdZero", true, announceGeneral("other", 0), Outcome::refusesAndCloses,
        "0 is not an entity id of the peer"},
       {"AnnouncedIdOne", true, announceGeneral("other", 1), Outcome::refusesAndCloses,
        "0x1 is not an entity id of the peer"},
       {"AnnouncedEvenId", true, announceGeneral("other", 10), Outcome::refusesAndCloses,
        "0xa is not an entity id of the peer"},
       {"AnnouncedIdOfThisSide", true, announceGeneral("other", 3), Outcome::refusesAndCloses,
        "0x3 is not an entity id of the peer"},
       {"AnnouncedIdBoundAlready", true, announceGeneral("other", sw), Outcome::refusesAndCloses,
        "entity id 0x5 is bound already"},
       {"UnknownAttribute", true, scalar(sw, 999, 9), Outcome::refusesAndCloses,
        "sw has no streamed attribute 999"},
       {"UnknownTypeName", true, announcement(Wire().shortStr("Acme::Widget"), Wire().str("w"), 9),
        Outcome::refusesAndCloses, "none of the announced types is known here: Acme::Widget"},
       {"MalformedBool", true, frame(sw, 6, false, 1, Wire().u8(2)), Outcome::refusesAndCloses,
        "a bool must be 0 or 1, found 2"},
       {"MalformedEventInAMember", true, member(sw, 42, event(std::string(65, 'x'))),
        Outcome::refusesAndCloses, "interface name in the attribute log too long (65 bytes"},
       {"HugeStringLength", true,
        announcement(typesOfGeneral, Wire().u32(0xffffffffu).bytes("sw2"), 9),
        Outcome::refusesAndCloses, "a string of 4294967295 bytes claimed"},
       {"PayloadWithoutItsOpeningToken", true, rawFrame(sw, 258, 0, 4, Wire().u8(2).u32(9).u8(3)),
        Outcome::refusesAndCloses, "2 is not a transaction token"},
       {"ScalarOfTheWrongLength", true, frame(sw, 258, false, 4, Wire().u16(9)),
        Outcome::refusesAndCloses, "a scalar payload of 4 bytes holds 2"},
       // A message with bytes to spare is refused before its values are acted on.
       {"ScalarWithBytesToSpare", true, frame(sw, 258, true, 0, Wire().u32(9).u32(9)),
        Outcome::refusesAndCloses, "4 bytes of the message were left unread"},
       {"ScalarLongerThanItsAttribute", true, frame(sw, 258, false, 8, Wire().u64(9)),
        Outcome::refusesAndCloses, "4 bytes of the message were left unread"},
       {"MemberWithBytesToSpare", true, frame(sw, 276, true, 0, Wire().u32(8).then(event()).u8(0)),
        Outcome::refusesAndCloses, "1 bytes of the message were left unread"},
       {"DeletionWithBytesToSpare", true, frame(sw, -276, true, 0, Wire().u32(7).u8(0)),
        Outcome::refusesAndCloses, "1 bytes of the message were left unread"},
       {"TransactionEndWithBytesToSpare", true,
        frame(sw, 137, true, 0, Wire().u32(276).u8(0).u32(0))
            .then(frame(sw, 137, true, 0, Wire().u32(276).u8(2).u32(0).u8(0))),
        Outcome::refusesAndCloses, "1 bytes of the message were left unread"},
       {"AnnouncementWithBytesToSpare", true,
        announcement(typesOfGeneral, Wire().str("other"), 9, Wire().u8(0)),
        Outcome::refusesAndCloses, "1 bytes of the message were left unread"},
       {"InSyncWithBytesToSpare", true, frame(1, 135, true, 0, Wire().u32(1).u8(0)),
        Outcome::refusesAndCloses, "1 bytes of the message were left unread"},
       {"UnknownTransactionType", true, frame(sw, 137, true, 0, Wire().u32(276).u8(9).u32(0)),
        Outcome::refusesAndCloses, "transaction"},
       {"UnknownSyncMode", true, frame(1, 135, false, 4, Wire().u32(9)), Outcome::refusesAndCloses,
        "sync mode"},

       // A whole state that lies anywhere is refused before any of its values is applied: each
       // of these also carries a good value of learnedDynamicMacs.
       {"WholeStateOfNoValues", true, wholeState(sw, 0, {}), Outcome::refusesAndCloses,
        "a whole state of no values"},
       {"WholeStateCountingMoreValuesThanItHolds", true,
        wholeState(sw, 3, wholeValue(258, Wire().u32(9)).then(wholeValue(259, Wire().u32(9)))),
        Outcome::refusesAndCloses, "an int needs 4 bytes, 1 are left"},
       {"WholeStateCountingFewerValuesThanItHolds", true,
        wholeState(sw, 1, wholeValue(258, Wire().u32(9)).then(wholeValue(259, Wire().u32(9)))),
        Outcome::refusesAndCloses, "left unread"},
       {"WholeStateValueRunningPastTheMessage", true,
        wholeState(sw, 2, wholeValue(258, Wire().u32(9)).then(wholeValue(259, Wire().u32(9), 8))),
        Outcome::refusesAndCloses, "runs past the message"},
       {"WholeStateValueNotClosed", true,
        wholeState(sw, 2, wholeValue(258, Wire().u32(9)).then(wholeValue(259, Wire().u32(9), -1, 0))),
        Outcome::refusesAndCloses, "0 is not a transaction token"},
       {"WholeStateValueShorterThanItsAttribute", true,
        wholeState(sw, 2, wholeValue(258, Wire().u32(9)).then(wholeValue(259, Wire().u16(9)))),
        Outcome::refusesAndCloses, "a u32 needs 4 bytes, 3 are left"},
       {"WholeStateValueLongerThanItsAttribute", true,
        wholeState(sw, 2, wholeValue(258, Wire().u32(9)).then(wholeValue(259, Wire().u64(9)))),
        Outcome::refusesAndCloses, "left unread"},
       {"WholeStateMalformedBool", true,
        wholeState(sw, 2, wholeValue(6, Wire().u8(2)).then(wholeValue(258, Wire().u32(9)))),
        Outcome::refusesAndCloses, "a bool must be 0 or 1, found 2"},
       {"WholeStateOutOfOrder", true,
        wholeState(sw, 2, wholeValue(259, Wire().u32(9)).then(wholeValue(258, Wire().u32(9)))),
        Outcome::refusesAndCloses, "lists attribute 258 after 259"},
       {"WholeStateNamingAnAttributeTwice", true,
        wholeState(sw, 2, wholeValue(258, Wire().u32(9)).then(wholeValue(258, Wire().u32(8)))),
        Outcome::refusesAndCloses, "lists attribute 258 after 258"},
       {"WholeStateCarryingAMember", true,
        wholeState(sw, 2, wholeValue(258, Wire().u32(9)).then(wholeValue(276, Wire().u32(7)))),
        Outcome::refusesAndCloses, "attribute 276 does not travel in a whole state"},
       {"WholeStateCarryingAnUnknownAttribute", true,
        wholeState(sw, 2, wholeValue(258, Wire().u32(9)).then(wholeValue(999, Wire().u32(7)))),
        Outcome::refusesAndCloses, "attribute 999 does not travel in a whole state"},
       {"WholeStateOfAnUnboundEntity", true, wholeState(9, 1, wholeValue(258, Wire().u32(9))),
        Outcome::refusesAndCloses, "no entity has id 0x9"},
   };
}

void PrintTo(BadInput const& c, std::ostream* os) { *os << c.name; }

class BadInputFromAPeer : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputFromAPeer, IsToldClearlyAndChangesNothing) {
   BadInput const& c = GetParam();
   RawPeer reader;
   if (c.afterSetUp) {
      reader.send(established());
      ASSERT_TRUE(reader.copy("sw"));
      ASSERT_EQ(reader.refused(), 0u) << reader.lastRefusal();
   }
   std::string const before = reader.dump();
   U64 const refusedBefore = reader.refused();
   reader.send(c.bytes);
   if (c.hangUp) reader.hangUp();
   EXPECT_EQ(reader.dump(), before) << "applied in part";
   EXPECT_FALSE(reader.conn->isOpen());
   std::string const reason = reader.conn->closeReason().stdString();
   EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
   if (c.outcome == Outcome::refusesAndCloses) {
      EXPECT_EQ(reader.refused(), refusedBefore + 1);
      EXPECT_NE(reader.lastRefusal().find(c.says), std::string::npos) << reader.lastRefusal();
      EXPECT_TRUE(reason.starts_with("refused a message of its publisher: ")) << reason;
      // The peer was told why before the connection went.
      EXPECT_THAT(
          reader.heard(),
          ::testing::Contains(::testing::HasSubstr("closing(" + reader.lastRefusal() + ")")));
   }
   if (c.afterSetUp) {
      // The copy is out of sync, and the next connection resyncs the same copy.
      EXPECT_EQ(reader.mounts->entry("sw")->syncState(), Zel::Dir::syncStateSyncing);
      Ptr<GeneralStatus> const copy = reader.copy("sw");
      RawPeer again({}, reader.mounts);
      again.send(established().then(scalar(sw, 258, 7)));
      EXPECT_TRUE(again.conn->isOpen()) << again.conn->closeReason();
      EXPECT_EQ(again.copy("sw"), copy);
      EXPECT_EQ(copy->learnedDynamicMacs(), 7u);
      EXPECT_EQ(again.refused(), 0u) << again.lastRefusal();
   }
   // And another connection of the process is served as ever.
   RawPeer other;
   other.send(established().then(scalar(sw, 259, 3)));
   ASSERT_TRUE(other.copy("sw"));
   EXPECT_EQ(other.copy("sw")->learnedSecureMacs(), 3u);
   EXPECT_EQ(other.copy("sw")->macEventLogSize(), 1u);
   EXPECT_EQ(other.refused(), 0u) << other.lastRefusal();
}

INSTANTIATE_TEST_SUITE_P(Frames, BadInputFromAPeer, ::testing::ValuesIn(badInputs()),
                         [](auto const& info) { return std::string(info.param.name); });

// ---- bounds on what a peer can make this process hold

TEST(PeerBounds, AnnouncementsPastTheEntityBudgetAreRefused) {
   Zel::StreamConnection::Options options;
   options.demuxer.entityBudget = 2;
   RawPeer reader(options);
   reader.send(preamble().then(announceGeneral("a", 5)).then(announceGeneral("b", 9)));
   EXPECT_EQ(reader.refused(), 0u) << reader.lastRefusal();
   EXPECT_EQ(reader.conn->demuxer()->reactorCount(), 2u);
   reader.send(announceGeneral("c", 13));
   EXPECT_EQ(reader.refused(), 1u);
   EXPECT_NE(reader.lastRefusal().find("the budget of 2 entities is spent"), std::string::npos)
       << reader.lastRefusal();
   EXPECT_FALSE(reader.conn->isOpen());
   EXPECT_EQ(reader.mounts->entryNames(), (std::vector<Zel::Name>{"a", "b"}));
}

// Entities are bounded in bytes as well as in number: the names a peer gives its roots are held
// here, so they are bounded each and charged to the connection.
TEST(PeerBounds, AnnouncedNamesAreBoundedInBytes) {
   std::string const longest(Zel::NboAttrLog::Demuxer::maxRootNameLength, 'n');
   {
      RawPeer reader;
      reader.send(preamble().then(announceGeneral(longest, 5)));
      EXPECT_EQ(reader.refused(), 0u) << reader.lastRefusal();
      reader.send(announceGeneral(longest + "n", 9));
      EXPECT_NE(reader.lastRefusal().find("longer than the 1024 a root may have"),
                std::string::npos)
          << reader.lastRefusal();
      EXPECT_EQ(reader.mounts->entryCount(), 1u);
   }
   Zel::StreamConnection::Options options;
   std::size_t const each = Zel::NboAttrLog::Demuxer::entityCost + longest.size();
   options.demuxer.byteBudget = 3 * each;
   RawPeer reader(options);
   Wire three = preamble();
   for (U64 i = 0; i < 3; ++i)
      three.then(announceGeneral(std::string(1, char('a' + i)) + longest.substr(1), 5 + 4 * i));
   reader.send(three);
   EXPECT_EQ(reader.refused(), 0u) << reader.lastRefusal();
   EXPECT_EQ(reader.conn->demuxer()->peerBytes(), 3 * each);
   reader.send(announceGeneral("d", 17));
   EXPECT_EQ(reader.refused(), 1u);
   EXPECT_NE(reader.lastRefusal().find("the budget of " + std::to_string(3 * each) + " bytes"),
             std::string::npos)
       << reader.lastRefusal();
   EXPECT_EQ(reader.mounts->entryCount(), 3u);
}

TEST(PeerBounds, InterfaceNamesPastTheQuotaAreRefusedWithWhatCarriesThem) {
   // Names no other test makes, so that each is new to the process. The first connection spends
   // its quota on a and b; for the second, which finds them known, they cost nothing.
   Zel::StreamConnection::Options options;
   std::pair<U32, Wire> const overs[] = {{2, announceIntf("quota-c", 13)},
                                         {0, member(5, 1, event("quota-d"))}};
   for (auto const& [quota, over] : overs) {
      options.newNameQuota = quota;
      RawPeer reader(options);
      reader.send(preamble().then(announceIntf("quota-a", 5)).then(announceIntf("quota-b", 9)));
      EXPECT_EQ(reader.refused(), 0u) << reader.lastRefusal();
      reader.send(over);
      EXPECT_EQ(reader.refused(), 1u);
      EXPECT_NE(reader.lastRefusal().find("budget of new interface names"), std::string::npos)
          << reader.lastRefusal();
      EXPECT_EQ(reader.mounts->entryCount(), 2u);
      EXPECT_EQ(reader.copy("quota-a")->macEventLogSize(), 0u);
   }
   // Names it knows already cost nothing.
   options.newNameQuota = 0;
   RawPeer reader(options);
   reader.send(preamble().then(announceIntf("quota-a", 5)).then(member(5, 1, event("quota-b"))));
   EXPECT_EQ(reader.copy("quota-a")->macEventLogSize(), 1u);
   EXPECT_EQ(reader.refused(), 0u) << reader.lastRefusal();
}

// Asking about a name, or deleting one, is no reason to keep it: queries and deletions look
// interface names up without interning them, so a read-only subscriber cannot fill the table.
TEST(PeerBounds, AQueryOrADeletionOfAnUnknownInterfaceInternsNothing) {
   hwtest::StreamPair pair;
   auto tree = Hostwatch::statusFactory("sw");
   tree->intfStatusIs(Linkos::IntfId("Ethernet1"));
   pair.publisher->demuxer()->mount(tree);
   pair.pump();
   (void)pair.wire();
   Zel::EntityId const root =
       tree->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(pair.publisher->out()))->entityId();
   auto const table = [](char const* name) {
      return Linkos::IntfNameTable::processTable().find(name).has_value();
   };
   auto* out = pair.subscriber->out();
   using O = Ptr<Zel::NboAttrLog::Out>;
   hwtest::StreamPair::inject(
       out, root, 386, true, 0,
       [](O const& o) {
          U8 const n = 12;
          o->bytesIs(&n, 1);
          o->bytesIs("query-name-a", 12);
       },
       2);
   hwtest::StreamPair::inject(
       out, root, 276, true, 0,
       [](O const& o) {
          o << U32{9};
          Wire const e = event("query-name-b");
          o->bytesIs(e.b.data(), e.b.size());
       },
       2);
   pair.pump();
   EXPECT_FALSE(table("query-name-a"));
   EXPECT_FALSE(table("query-name-b"));
   EXPECT_EQ(pair.publisher->demuxer()->messagesRefused(), 0u)
       << pair.publisher->demuxer()->lastRefusal();
   // Answered all the same: neither is here.
   EXPECT_THAT(pair.wireText(), ::testing::ElementsAre("-386(13 bytes)", "-276[9]"));
   // Nor does the publisher's deletion of a name the subscriber never heard of make it known.
   hwtest::StreamPair::inject(pair.publisher->out(), root, -386, true, 0, [](O const& o) {
      U8 const n = 12;
      o->bytesIs(&n, 1);
      o->bytesIs("query-name-c", 12);
   });
   pair.pump();
   EXPECT_FALSE(table("query-name-c"));
   EXPECT_TRUE(pair.subscriber->isOpen()) << pair.subscriber->closeReason();
}

// Connections from one peer process draw on one budget of new names: more connections buy a
// peer no more of the table.
TEST(PeerBounds, ThePeerProcessIsChargedForItsNewNamesWhateverTheConnection) {
   struct SocketPeer {
      SocketPeer() {
         int fds[2];
         EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
         raw = fds[1];
         conn = Zel::StreamConnection::connectionIs(std::make_unique<Zel::SocketTransport>(fds[0]),
                                                    Zel::NboAttrLog::Demuxer::roleConnecting);
      }
      ~SocketPeer() { ::close(raw); }
      void send(Wire const& w) {
         ASSERT_EQ(::write(raw, w.b.data(), w.b.size()), static_cast<ssize_t>(w.b.size()));
         for (int i = 0; i < 100 && conn->receive(); ++i) {
         }
      }
      int raw;
      Ptr<Zel::StreamConnection> conn;
   };
   // This process is the peer of both (a socketpair names its own process).
   SocketPeer first, second;
   U32 const left = first.conn->in()->newNameQuota();
   ASSERT_GE(left, 2u);
   first.send(preamble().then(announceIntf("peer-charged-a", 5)));
   EXPECT_EQ(first.conn->demuxer()->messagesRefused(), 0u) << first.conn->demuxer()->lastRefusal();
   EXPECT_EQ(second.conn->in()->newNameQuota(), left - 1);
   second.send(preamble().then(announceIntf("peer-charged-b", 5)));
   EXPECT_EQ(first.conn->in()->newNameQuota(), left - 2);
}

// A peer's isNondestructing pins its copy; the pin is the peer's claim on the copy, and goes
// with the copy's place in the directory, or every copy replaced would be kept for good. A pinned
// child of a copy is the peer's claim too, and goes when its root leaves the directory.
TEST(PeerBounds, APinnedCopyGoesWithItsPlaceInTheDirectory) {
   struct Watcher : GeneralStatus::NotifieeConst {};
   Wire const typesOfStatus =
       Wire().shortStr("Hostwatch::Status").shortStr("Hostwatch::GeneralStatus");
   U64 const child = sw + 4;
   Wire const pin = Wire().u8(1);
   struct Pinned {
      char const* what;
      Wire stream;
      char const* intf;  // the pinned child, or null for the root
      Wire replacement;  // a root of the same name and another type
   };
   Pinned const pinned[] = {
       {"a root", preamble().then(announceGeneral("sw", sw)).then(frame(sw, 6, false, 1, pin)),
        nullptr, announcement(typesOfStatus, Wire().str("sw"), sw)},
       {"a child of a root",
        preamble()
            .then(announcement(typesOfStatus, Wire().str("sw"), sw))
            .then(frame(sw, 386, true, 0, Wire().shortStr("Ethernet1").u64(child)))
            .then(frame(child, 6, false, 1, pin)),
        "Ethernet1", announceGeneral("sw", sw)},
   };
   for (Pinned const& p : pinned) {
      for (bool const replaced : {false, true}) {
         SCOPED_TRACE(std::string(p.what) + (replaced ? ", replaced by a root of another type"
                                                      : ", its directory dropped"));
         auto watcher = Ptr<Watcher>(new Watcher);
         watcher->isWeakReferenceIs(true);
         auto mounts = Zel::Dir::dirIs("");
         {
            RawPeer reader({}, mounts);
            reader.send(p.stream);
            ASSERT_EQ(reader.refused(), 0u) << reader.lastRefusal();
            Ptr<GeneralStatus> copy = reader.copy("sw");
            ASSERT_TRUE(copy);
            if (p.intf) {
               auto* root = dynamic_cast<Hostwatch::Status*>(copy.ptr());
               ASSERT_TRUE(root);
               copy = root->intfStatus(Linkos::IntfId(p.intf));
               ASSERT_TRUE(copy);
            }
            ASSERT_TRUE(copy->isNondestructing());
            watcher->notifierIs(Ptr<Zel::PtrInterface const>(copy.ptr()));
            reader.hangUp();
         }
         if (replaced) {
            RawPeer again({}, mounts);
            again.send(preamble().then(p.replacement));
            ASSERT_EQ(again.refused(), 0u) << again.lastRefusal();
         } else {
            mounts = nullptr;
         }
         EXPECT_FALSE(watcher->notifier()) << "the copy is still alive";
      }
   }
}

// A transaction open on an entity that leaves the connection can never end: it goes with the
// entity's binding, or a peer could pile them up child after child.
TEST(PeerBounds, TransactionsOfAnEntityThatLeftGoWithIt) {
   RawPeer reader;
   Wire const tree =
       announcement(Wire().shortStr("Hostwatch::Status").shortStr("Hostwatch::GeneralStatus"),
                    Wire().str("t"), sw);
   Wire stream = preamble().then(tree);
   for (U16 fid = 1; fid <= 50; ++fid) {
      U64 const child = sw + 4u * fid;
      stream.then(frame(sw, 387, true, 0, Wire().u16(fid).u64(child)))
          .then(frame(child, 137, true, 0, Wire().u32(276).u8(0).u32(0)))
          .then(frame(sw, -387, true, 0, Wire().u16(fid)));
   }
   reader.send(stream);
   EXPECT_EQ(reader.refused(), 0u) << reader.lastRefusal();
   EXPECT_EQ(reader.conn->demuxer()->flowInCount(), 0u);
   EXPECT_EQ(reader.conn->demuxer()->reactorCount(), 1u);
}

TEST(PeerBounds, TransactionsAPeerMayKeepOpenOnAnEntityAreBounded) {
   RawPeer reader;
   reader.send(established());
   // Begins of transactions of made-up attributes, never ended.
   Wire begins;
   for (U32 id = 1000; id < 3000; ++id) {
      begins.then(frame(sw, 137, true, 0, Wire().u32(id).u8(0).u32(0)));
   }
   U64 const read = reader.conn->demuxer()->messagesRead();
   reader.send(begins);
   std::size_t const most = Zel::NboAttrLog::Demuxer::transactionsPerEntity;
   EXPECT_EQ(reader.refused(), 1u);
   EXPECT_NE(reader.lastRefusal().find("transactions open"), std::string::npos)
       << reader.lastRefusal();
   // Read no further than the one refused.
   EXPECT_EQ(reader.conn->demuxer()->messagesRead(), read + most + 1);
   EXPECT_FALSE(reader.conn->isOpen());
}

// ---- a subscriber may not write

TEST(SubscriberWrites, AreRefusedWithTheEntitysFullNameAndTheCopyIsReadOnly) {
   Ptr<GeneralStatus> const sources[] = {
       Ptr<GeneralStatus>(new GeneralStatus("sw")),
       Ptr<GeneralStatus>(new Hostwatch::FdbStatus(Bridging::Fid(10))),
       Ptr<GeneralStatus>(Hostwatch::intfStatusFactory(Linkos::IntfId("Ethernet7")))};
   for (auto const& source : sources) {
      SCOPED_TRACE(source->keyString().stdString());
      hwtest::StreamPair pair;
      source->learnedDynamicMacsIs(4);
      source->macEventLogIs(7, Hostwatch::MacEvent());
      pair.publisher->demuxer()->mount(source);
      pair.pump();
      auto sa = source->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(pair.publisher->out()));
      ASSERT_TRUE(sa);
      EXPECT_TRUE(sa->zelFlag(Zel::StreamAdapter::peerReadOnlyBit));
      std::string const before = hwe2e::dumpStatus(*source);
      std::string const refusal =
          "write-update from readonly proxy: " + source->fullName().stdString();
      auto* out = pair.subscriber->out();
      auto* demuxer = pair.publisher->demuxer();
      using Body = std::function<void(Ptr<Zel::NboAttrLog::Out> const&)>;
      struct Write {
         Zel::AttributeId attr;
         bool variableLength;
         U32 payloadLength;
         Body body;
      } const writes[] = {
          {258, false, 4, [](auto const& o) { o << U32{99}; }},
          {276, true, 0,
           [](auto const& o) {
              o << U32{8};
              o << Hostwatch::MacEvent();
           }},
          {-276, true, 0, [](auto const& o) { o << U32{7}; }},
      };
      for (Write const& w : writes) {
         U64 const refusedBefore = demuxer->messagesRefused();
         hwtest::StreamPair::inject(out, sa->entityId(), w.attr, w.variableLength, w.payloadLength,
                                    w.body);
         pair.pump();
         EXPECT_EQ(demuxer->messagesRefused(), refusedBefore + 1) << w.attr;
         EXPECT_TRUE(demuxer->lastRefusal().stdString().ends_with(refusal))
             << demuxer->lastRefusal();
      }
      EXPECT_EQ(hwe2e::dumpStatus(*source), before);

      auto copy = pair.copy<GeneralStatus>(source->keyString().c_str());
      ASSERT_TRUE(copy);
      auto copySa = copy->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(pair.subscriber->out()));
      ASSERT_TRUE(copySa);
      EXPECT_TRUE(copySa->zelFlag(Zel::StreamAdapter::readOnlyProxyBit));
      EXPECT_THROW(copy->learnedDynamicMacsIs(5), Zel::InternalException);
      EXPECT_EQ(copy->learnedDynamicMacs(), 4u);
   }
}

// A copy that publishes again takes a resend from its own peer upstream while a subscriber
// downstream sends sync modes for it. Those may not move the marks of the resend: clearing them
// would keep members the source dropped, setting them would drop members it resent.
TEST(SubscriberWrites, ASyncModeCannotMoveTheMarksOfAResendUnderWay) {
   for (U32 mode : {0u, 2u}) {
      SCOPED_TRACE(mode);
      hwtest::StreamPair up;
      auto source = Ptr<GeneralStatus>(new GeneralStatus("sw"));
      for (U32 k : {1u, 2u, 3u}) source->macEventLogIs(k, Hostwatch::MacEvent());
      up.publisher->demuxer()->mount(source);
      up.pump();
      auto copy = up.copy<GeneralStatus>("sw");
      ASSERT_TRUE(copy);
      auto upEid =
          source->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(up.publisher->out()))->entityId();
      // The copy published downstream, to a subscriber that is this test.
      auto [raw, relayEnd] = Zel::MemoryTransport::pairIs(1 << 20);
      auto down = Zel::StreamConnection::connectionIs(std::move(relayEnd),
                                                      Zel::NboAttrLog::Demuxer::roleAccepting);
      down->demuxer()->mount(copy);
      (void)raw->writeSome(preamble().b);
      while (down->step()) {
      }
      auto downSa = copy->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(down->out()));
      ASSERT_TRUE(downSa && downSa->entityId().isAssigned());

      // Upstream resends member 1 only: 2 and 3 are to go at the end.
      hwtest::StreamPair::injectMarker(up.publisher->out(), upEid, 276, 0);
      hwtest::StreamPair::inject(up.publisher->out(), upEid, 276, true, 0, [](auto const& o) {
         o << U32{1};
         o << Hostwatch::MacEvent();
      });
      up.pump();
      (void)raw->writeSome(frame(downSa->entityId().value(), 135, false, 4, Wire().u32(mode)).b);
      while (down->step()) {
      }
      hwtest::StreamPair::injectMarker(up.publisher->out(), upEid, 276, 2);
      up.pump();
      EXPECT_EQ(copy->macEventLogSize(), 1u);
      EXPECT_EQ(copy->macEventLogIteratorConst(1).key(), 1u);
   }
}

}  // namespace

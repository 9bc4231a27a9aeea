// Netlink messages as the kernel sends them, parsed and applied to the tables the agent keeps,
// without a kernel: which entries count, what a renamed port, a VLAN filter that is switched
// on, a VXLAN remote and a deleted bridge do, and that malformed bytes change nothing.
#include "agent/KernelFdb.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>

#include <gtest/gtest.h>

#include <random>

#include "agent/NetlinkBuilder.h"
#include "agent/NetlinkRecorder.h"
#include "status/StatusView.h"

// The messages are written as short aggregates that leave the rarely used fields at their
// defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace HostwatchTool {
namespace {

using AgentTest::Datagram;
using AgentTest::LinkFields;
using AgentTest::NeighFields;
using Bridging::EntryType;

constexpr int br0 = 10, v1 = 11, v2 = 12, vx0 = 13, other = 20, otherPort = 21;

Linkos::IntfId intf(char const* name) { return Linkos::IntfId(Zel::String8(name)); }

struct Fdb : ::testing::Test {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("br0");
   MacTableStatus table{status};
   std::vector<std::string> said;
   KernelFdb fdb{{{"br0", &table}}, nullptr, [this](std::string const& s) { said.push_back(s); }};
   double now = 1.0;

   void apply(Datagram const& d) {
      ParseCounts const c = fdb.datagramIs(d.bytes());
      EXPECT_EQ(c.malformed, 0u);
      fdb.batchEnd(now += 1);
   }
   void SetUp() override {
      apply(Datagram()
                .link({br0, "br0", 0, "bridge", false})
                .link({v1, "v1", br0, "veth"})
                .link({v2, "v2", br0, "veth"})
                .link({vx0, "vx0", br0, "vxlan"})
                .link({other, "br1", 0, "bridge", false})
                .link({otherPort, "w1", other, "veth"}));
   }
   Hostwatch::GeneralStatus& port(char const* name) { return *status->intfStatus(intf(name)); }
};

TEST_F(Fdb, CountsTheBridgesEntriesAndNoOthers) {
   ASSERT_EQ(status->intfStatusSize(), 3u);  // v1, v2, vx0
   apply(Datagram()
             .neigh({v1, br0, 0x020000000001})
             .neigh({v2, br0, 0x020000000002, 0, NUD_NOARP})
             .neigh({br0, br0, 0x020000000003, 0, NUD_PERMANENT})         // the bridge's own
             .neigh({v1, 0, 0x333300000001, 0, NUD_PERMANENT, NTF_SELF})  // v1's own list
             .neigh({otherPort, other, 0x020000000004}));                 // another bridge's
   EXPECT_EQ(table.entryCount(), 3u);
   EXPECT_EQ(status->learnedDynamicMacs(), 1u);
   EXPECT_EQ(status->configuredStaticMacs(), 2u);
   EXPECT_EQ(port("v1").learnedDynamicMacs(), 1u);
   EXPECT_EQ(port("v2").configuredStaticMacs(), 1u);
   ASSERT_TRUE(status->fdbStatus(Bridging::Fid(1)));
   EXPECT_EQ(macCount(*status->fdbStatus(Bridging::Fid(1))), 2u);
   EXPECT_EQ(status->version(), 2u);  // the ports, then the entries: two batches

   apply(Datagram().neigh({v1, br0, 0x020000000001, 0, NUD_REACHABLE, NTF_MASTER, 0, "", true}));
   EXPECT_EQ(status->learnedDynamicMacs(), 0u);
   EXPECT_EQ(status->removeEvents(), 1u);
}

TEST_F(Fdb, ARenamedPortMovesItsEntriesAndADeletedOneTakesThemAway) {
   apply(Datagram().neigh({v1, br0, 0x020000000001}).neigh({v1, br0, 0x020000000002}));
   apply(Datagram().link({v1, "uplink", br0, "veth"}));
   EXPECT_FALSE(status->intfStatus(intf("v1")));
   EXPECT_EQ(port("uplink").learnedDynamicMacs(), 2u);
   EXPECT_EQ(status->moveEvents(), 2u);
   EXPECT_EQ(status->learnedDynamicMacs(), 2u);

   // Released from the bridge: its entries go, even before the kernel says so of each.
   apply(Datagram().link({v1, "uplink", 0, "veth"}));
   EXPECT_FALSE(status->intfStatus(intf("uplink")));
   EXPECT_EQ(status->learnedDynamicMacs(), 0u);
   EXPECT_EQ(status->removeEvents(), 2u);
}

TEST_F(Fdb, TheFidIsTheVlanOnceTheBridgeFiltersVlans) {
   apply(Datagram()
             .neigh({v1, br0, 0x020000000001, 10})
             .neigh({v1, br0, 0x020000000001, 20})
             .neigh({v1, br0, 0x020000000002, 0, NUD_PERMANENT}));
   EXPECT_EQ(status->fdbStatusSize(), 1u);  // fid 1 for all
   apply(Datagram().link({br0, "br0", 0, "bridge", true}));
   for (auto [fid, count] : {std::pair{0, 1u}, {10, 1u}, {20, 1u}, {1, 0u}}) {
      auto f = status->fdbStatus(Bridging::Fid(static_cast<Zel::U16>(fid)));
      ASSERT_TRUE(f) << fid;
      EXPECT_EQ(macCount(*f), count) << fid;
   }
   EXPECT_EQ(status->removeEvents(), 3u);
   EXPECT_EQ(status->addEvents(), 6u);
   EXPECT_EQ(macCount(*status), 3u);
}

TEST_F(Fdb, AVxlanRemoteMakesTheBridgesEntryOnThatPortReceivedRemote) {
   std::string const dst("\x0a\x00\x00\x02", 4);
   apply(Datagram().neigh({vx0, br0, 0x020000000009}));
   EXPECT_EQ(port("vx0").learnedDynamicMacs(), 1u);
   apply(Datagram().neigh({vx0, 0, 0x020000000009, 0, NUD_REACHABLE, NTF_SELF, 0, dst}));
   EXPECT_EQ(port("vx0").receivedRemoteMacs(), 1u);
   EXPECT_EQ(port("vx0").otherEvents(), 1u);
   apply(Datagram().neigh({vx0, 0, 0x020000000009, 0, NUD_REACHABLE, NTF_SELF, 0, dst, true}));
   EXPECT_EQ(port("vx0").learnedDynamicMacs(), 1u);
   EXPECT_EQ(port("vx0").otherEvents(), 2u);
}

TEST_F(Fdb, ABridgeThatGoesEmptiesItsStatusAndSaysSo) {
   apply(Datagram().neigh({v1, br0, 0x020000000001}).neigh({br0, br0, 0x020000000003, 0, 0x80}));
   apply(Datagram().link({br0, "br0", 0, "bridge", false, true}));
   EXPECT_EQ(macCount(*status), 0u);
   EXPECT_EQ(status->intfStatusSize(), 0u);
   EXPECT_EQ(status->removeEvents(), 2u);
   EXPECT_EQ(table.entryCount(), 0u);
   ASSERT_EQ(said.size(), 1u);
   EXPECT_NE(said[0].find("bridge br0 is gone"), std::string::npos) << said[0];
   // Entries of the number it had are no longer its own.
   apply(Datagram().neigh({v1, br0, 0x020000000005}));
   EXPECT_EQ(table.entryCount(), 0u);
   EXPECT_EQ(fdb.problem(0), "no bridge named br0 ('ip link show type bridge' lists the bridges)");
}

TEST_F(Fdb, ANameThatIsNoBridgeIsSaidToBeSo) {
   Zel::Ptr<Hostwatch::Status> s = Hostwatch::statusFactory("v1");
   MacTableStatus t(s);
   KernelFdb other({{"v1", &t}}, nullptr, {});
   other.datagramIs(Datagram().link({v1, "v1", br0, "veth"}).bytes());
   other.batchEnd(1);
   EXPECT_EQ(other.problem(0), "v1 is not a bridge but a veth device");
}

// What the kernel never sends, but a parser must survive: each is skipped whole and counted,
// and the message beside it still counts.
// Linux names an interface with any byte but '/', ':', NUL and blanks; the tree takes no control
// character. Such a port is left out with its entries, and said once; the others go on.
TEST_F(Fdb, APortWhoseNameTheTreeCannotHoldIsLeftOutAndSaidOnce) {
   apply(Datagram()
             .link({30, std::string("v\x03x"), br0, "veth"})
             .neigh({30, br0, 0x020000000001})
             .neigh({v1, br0, 0x020000000002}));
   apply(
       Datagram().link({30, std::string("v\x03x"), br0, "veth"}).neigh({v2, br0, 0x020000000003}));
   EXPECT_EQ(table.entryCount(), 2u);
   EXPECT_EQ(macCount(*status), 2u);
   EXPECT_EQ(status->intfStatusSize(), 3u);
   EXPECT_EQ(said, std::vector<std::string>{
                       "port 30 of bridge br0 is left out of its status, with its entries: "
                       "interface name contains a control character: 'v\\x03x'"});
   // Renamed to a name the tree takes, it joins with its entries.
   apply(Datagram().link({30, "v3", br0, "veth"}));
   EXPECT_EQ(table.entryCount(), 3u);
   EXPECT_EQ(port("v3").learnedDynamicMacs(), 1u);
}

TEST_F(Fdb, MalformedMessagesAreSkippedWholeAndCounted) {
   NeighFields const good{v1, br0, 0x020000000001};
   struct Bad {
      char const* what;
      std::size_t offset;  // into the second message
      std::uint8_t value;
   };
   // The second message's layout: header (16), ndmsg (12), NDA_LLADDR (4 + 6, padded to 12).
   Bad const cases[] = {
       {"an address of five bytes", 16 + 12, 9},
       {"an attribute longer than its message", 16 + 12, 200},
       {"an attribute shorter than its header", 16 + 12, 2},
   };
   for (Bad const& c : cases) {
      Datagram d;
      d.neigh(good).neigh({v2, br0, 0x020000000002});
      std::vector<std::uint8_t> bytes = d.copy();
      std::size_t const second = bytes.size() / 2;
      bytes[second + c.offset] = c.value;
      ParseCounts const counts = fdb.datagramIs(bytes);
      EXPECT_EQ(counts.malformed, 1u) << c.what;
      EXPECT_EQ(counts.messages, 1u) << c.what;
   }
   fdb.batchEnd(2);
   EXPECT_EQ(table.entryCount(), 1u);

   // A datagram cut short, or one whose header claims more than there is.
   std::vector<std::uint8_t> cut = Datagram().neigh(good).copy();
   cut.resize(cut.size() - 3);
   EXPECT_EQ(fdb.datagramIs(cut).malformed, 1u);
   std::vector<std::uint8_t> tooShortForNdmsg = Datagram().neigh(good).copy();
   tooShortForNdmsg[0] = 20;                                   // nlmsg_len: a header and 4 bytes
   EXPECT_EQ(fdb.datagramIs(tooShortForNdmsg).malformed, 2u);  // and the bytes left after it
}

// A message that cannot be read says nothing, not even that its dump was interrupted; a
// readable one says so before it is handed on, so that an interrupted dump's end is not taken
// for a whole dump. An error number past the kernel's is no error number.
TEST(NetlinkParser, OnlyAReadableMessageSaysThatItsDumpWasInterrupted) {
   using AgentTest::Heard;
   using AgentTest::NetlinkRecorder;
   Datagram d;
   d.neigh({v1, br0, 0x020000000001}, 7).done(7).error(8, 4096).error(9, 4095);
   std::vector<std::uint8_t> bytes = d.copy();
   std::size_t const second = bytes[0];  // the first message's length (< 256, aligned)
   for (std::size_t at : {std::size_t(0), second}) bytes[at + 6] |= NLM_F_DUMP_INTR;
   bytes[16 + 12] = 9;  // the first message's address claims five bytes

   NetlinkRecorder r;
   ParseCounts const c = parseDatagram(bytes, r);
   EXPECT_EQ(c.messages, 2u);
   EXPECT_EQ(c.malformed, 2u);
   std::vector<Heard> const wanted = {{Heard::Kind::interrupted, {}, {}, 7},
                                      {Heard::Kind::done, {}, {}, 7},
                                      {Heard::Kind::failed, {}, {}, 9, 4095}};
   EXPECT_EQ(r.heard, wanted);
   // And what was read is what the builder writes for it.
   NetlinkRecorder again;
   EXPECT_EQ(parseDatagram(AgentTest::datagramOf(r.heard).bytes(), again).malformed, 0u);
   EXPECT_EQ(again.heard, r.heard);
}

// Random damage to a valid burst, at an unaligned start too: whatever is parsed is applied,
// and the status still counts exactly the entries the table holds.
TEST_F(Fdb, DamagedDatagramsLeaveTheStatusConsistent) {
   Datagram d;
   for (std::uint64_t i = 0; i < 64; ++i) {
      d.neigh({i % 2 ? v1 : v2, br0, 0x020000000000 + i, static_cast<std::uint16_t>(i % 3),
               static_cast<std::uint16_t>(i % 5 ? NUD_REACHABLE : NUD_NOARP)});
   }
   std::mt19937 random(7);
   for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> bytes(1 + round % 3, 0);
      std::vector<std::uint8_t> const good = d.copy();
      bytes.insert(bytes.end(), good.begin(), good.end());
      for (int k = 0; k < 4; ++k)
         bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      fdb.datagramIs(std::span(bytes).subspan(1 + round % 3));
      fdb.batchEnd(3);
   }
   EXPECT_EQ(macCount(*status), table.entryCount());
   EXPECT_EQ(status->addEvents() - status->removeEvents(), table.entryCount());
}

}  // namespace
}  // namespace HostwatchTool

// The JSON form of a status tree that `show --json` and `publish --print` print.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "status/StatusView.h"
#include "status/SwitchSimulator.h"
#include "status/TreeJson.h"
#include "tools/Json.h"

using namespace HostwatchTool;
using ToolTest::Json;
using ToolTest::keysOf;

namespace {

using Names = std::vector<std::string>;

// Every event made here has the same FID and the same address, so events differ only in time,
// interfaces and entry types. An empty interface name stands for no interface on that side, which
// is how the tests get additions and removals.
Hostwatch::MacEvent eventAt(double time, char const* intf, char const* oldIntf,
                            Bridging::EntryType etype, Bridging::EntryType oldEtype) {
   return Hostwatch::MacEvent(time, Bridging::Fid(20),
                              Linkos::EthAddr(0, 0x1c, 0x73, 0xa, 0xb, 0xc), Linkos::IntfId(intf),
                              Linkos::IntfId(oldIntf), etype, oldEtype);
}

// Two trees of a simulated switch, built by the same changes, print the same bytes; and so does
// a tree with the same contents made in another order.
TEST(TreeJson, EqualTreesPrintEqualBytes) {
   // Each call makes a new status and a new simulator with the same settings, so equal output also
   // depends on the simulator repeating its 3000 changes exactly.
   auto build = [] {
      Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
      SwitchSimulator(status, {12, 5, 10, 77}).applyChanges(3000);
      return status;
   };
   Zel::Ptr<Hostwatch::Status> const a = build(), b = build();
   std::string const text = renderTreeJson(*a);
   EXPECT_EQ(renderTreeJson(*b), text);
   // Comparing two strings would also pass if both were malformed in the same way, so the text is
   // parsed once as well.
   EXPECT_NO_THROW(Json::parse(text));

   // What is stored under key i depends on i alone: the increment, the FID i * 100 and the event
   // time. The order of the list therefore changes only the order in which the entries are made.
   auto byHand = [](std::vector<int> const& order) {
      Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
      for (int i : order) {
         status->intfStatusIs(Linkos::IntfId("Ethernet" + std::to_string(i)))->addEventsInc(i);
         status->fdbStatusIs(Bridging::Fid(i * 100));
         status->macEventLogIs(i, eventAt(i, "Ethernet1", "", Bridging::EntryType::learnedDynamic,
                                          Bridging::EntryType::unknown));
      }
      status->logFirstIs(1);
      // Taken from the number of entries, not from the last one added, so that it is 11 for both
      // orders.
      status->logLastIs(order.size());
      return renderTreeJson(*status);
   };
   EXPECT_EQ(byHand({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
             byHand({11, 3, 7, 1, 9, 5, 10, 2, 8, 4, 6}));
}

// Gives the switch, one interface and one FID different counter values, so that a value printed
// under the wrong entity would show. Key lists are compared whole, which fixes both the set of
// keys and their order.
TEST(TreeJson, HoldsEveryAttributeOfEveryEntityInAFixedOrder) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   status->learnedSecureMacsInc(3);
   status->moveEventsInc(0x100000000ull);  // beyond 32 bits
   status->versionInc(7);
   for (Zel::U32 key : {3u, 1u, 2u}) {  // visited as 2, 1, 3
      status->macEventLogIs(key, eventAt(key, "Ethernet1", "", Bridging::EntryType::learnedDynamic,
                                         Bridging::EntryType::unknown));
   }
   status->logFirstIs(1);
   status->logLastIs(3);
   status->intfStatusIs(Linkos::IntfId("Ethernet1"))->peerStaticMacsInc(2);
   status->fdbStatusIs(Bridging::Fid(20))->otherEventsInc(5);

   Json const doc = Json::parse(renderTreeJson(*status));
   Names const general{"version", "logFirst", "logLast", "logMax", "counters", "events"};
   // The three kinds of entity share the general keys. This puts the key that identifies the
   // entity before them and the lists of children, which only the switch has, after them.
   auto with = [&](char const* first, Names tail) {
      Names out{first};
      out.insert(out.end(), general.begin(), general.end());
      out.insert(out.end(), tail.begin(), tail.end());
      return out;
   };
   EXPECT_EQ(keysOf(doc), with("name", {"interfaces", "fids"}));
   EXPECT_EQ(doc.at("name"), "sw");
   EXPECT_EQ(doc.at("version"), 7);
   EXPECT_EQ(doc.at("logFirst"), 1);
   EXPECT_EQ(doc.at("logLast"), 3);
   // No call above sets logMax; 4 is what the status reports by itself after entries 1 to 3.
   EXPECT_EQ(doc.at("logMax"), 4);

   // The expected names come from the counterAttrs() table, so a counter added there must also be
   // printed, and in the table's order.
   Names counterNames;
   for (CounterAttr const& c : counterAttrs()) counterNames.push_back(c.name);
   EXPECT_EQ(keysOf(doc.at("counters")), counterNames);
   EXPECT_EQ(doc.at("counters").at("learnedSecureMacs"), 3);
   // Read as 64 bits, since the value is 2 to the power 32 and would not fit in a 32-bit integer.
   EXPECT_EQ(doc.at("counters").at("moveEvents").get<std::uint64_t>(), 0x100000000ull);

   std::vector<Zel::U32> seqs;
   for (Json const& e : doc.at("events")) seqs.push_back(e.at("seq"));
   // The entries were made as 3, 1, 2 and must be printed by ascending sequence number.
   EXPECT_EQ(seqs, (std::vector<Zel::U32>{1, 2, 3}));

   ASSERT_EQ(doc.at("interfaces").size(), 1u);
   Json const& intf = doc.at("interfaces").at(0);
   EXPECT_EQ(keysOf(intf), with("intf", {}));
   EXPECT_EQ(intf.at("intf"), "Ethernet1");
   EXPECT_EQ(intf.at("counters").at("peerStaticMacs"), 2);
   ASSERT_EQ(doc.at("fids").size(), 1u);
   Json const& fid = doc.at("fids").at(0);
   // The empty tail also checks that a FID has no interfaces or fids key of its own.
   EXPECT_EQ(keysOf(fid), with("fid", {}));
   EXPECT_EQ(fid.at("fid"), 20);
   EXPECT_EQ(fid.at("counters").at("otherEvents"), 5);
   // An entity without events still has the key, with an empty list, so a reader need not test for
   // it.
   EXPECT_TRUE(fid.at("events").empty());
}

// Numbers inside a name compare by value, so Ethernet2 comes before Ethernet10 and Ethernet1/2
// before Ethernet1/10, where plain text order would swap both pairs. Ethernet1 and Ethernet01 have
// equal numbers yet remain two interfaces with a fixed order between them.
TEST(TreeJson, ChildrenComeByKeyInTheOrderPeopleRead) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   for (char const* name : {"Ethernet10", "eth0", "Ethernet2", "Ethernet1/2", "Ethernet1",
                            "Ethernet01", "Ethernet1/10"}) {
      status->intfStatusIs(Linkos::IntfId(name));
   }
   // Added out of order on purpose; the list must come out ascending.
   for (int fid : {300, 20, 4094, 1}) status->fdbStatusIs(Bridging::Fid(fid));
   Json const doc = Json::parse(renderTreeJson(*status));
   Names intfs;
   for (Json const& i : doc.at("interfaces")) intfs.push_back(i.at("intf"));
   EXPECT_EQ(intfs, (Names{"Ethernet1", "Ethernet01", "Ethernet1/2", "Ethernet1/10", "Ethernet2",
                           "Ethernet10", "eth0"}));
   std::vector<int> fids;
   for (Json const& f : doc.at("fids")) fids.push_back(f.at("fid"));
   EXPECT_EQ(fids, (std::vector<int>{1, 20, 300, 4094}));
}

TEST(TreeJson, EventFieldsAreReadableAndTimesReadBackExactly) {
   // Values that a shortened or rounded decimal form would lose: fractions with no exact binary
   // form, the smallest and largest doubles, and negative zero. The last literal is 2 to the power
   // 53 plus 1, which a double cannot hold; it is stored as 9007199254740992, and that is what
   // must come back.
   double const times[] = {0.1,
                           1.0 / 3,
                           1700000030.193259,
                           1e-300,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           -0.0,
                           9007199254740993.0};
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   Zel::U32 key = 1;
   for (double t : times) {
      status->macEventLogIs(key++,
                            eventAt(t, "Ethernet3", "Ethernet1", Bridging::EntryType::peerSecure,
                                    Bridging::EntryTypeInstance(99)));
   }
   status->logFirstIs(1);
   // The loop leaves key one past the last entry, at 9 for the eight times, so the last sequence
   // number is key - 1.
   status->logLastIs(key - 1);
   Json const doc = Json::parse(renderTreeJson(*status));
   // Must be an ASSERT, because the loop below indexes the events by position in `times`.
   ASSERT_EQ(doc.at("events").size(), std::size(times));
   for (std::size_t i = 0; i < std::size(times); ++i) {
      double const back = doc.at("events").at(i).at("time");
      // Compares bits because == treats -0.0 and 0.0 as equal and would miss a lost sign.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(times[i]))
          << times[i];
   }
   Json const& e = doc.at("events").at(0);
   EXPECT_EQ(keysOf(e), (Names{"seq", "kind", "time", "fid", "address", "intf", "oldIntf", "etype",
                               "oldEtype"}));
   // A move, since both interfaces are given and they differ.
   EXPECT_EQ(e.at("kind"), "move");
   EXPECT_EQ(e.at("fid"), 20);
   // The address was built from the single digits 0xa, 0xb and 0xc; each byte is printed as two
   // lower-case hex digits.
   EXPECT_EQ(e.at("address"), "00:1c:73:0a:0b:0c");
   EXPECT_EQ(e.at("intf"), "Ethernet3");
   EXPECT_EQ(e.at("oldIntf"), "Ethernet1");
   EXPECT_EQ(e.at("etype"), "peerSecure");
   EXPECT_EQ(e.at("oldEtype"), "99");  // a number without a name
}

// Each kind of event, and a time JSON cannot hold.
TEST(TreeJson, EventKindsAndTimesThatAreNotNumbers) {
   using Bridging::EntryType;
   struct Case {
      char const* intf;
      char const* oldIntf;
      double time;
      char const* kind;
      bool nullTime;
   };
   // The kind follows from the interfaces alone, as the entry types are the same in all cases: no
   // old interface is an add, no new one a remove, two different ones a move and the same one
   // twice a change. The last two rows are plain adds whose time is not finite.
   Case const cases[] = {
       {"Ethernet1", "", 1, "add", false},           {"", "Ethernet1", 2, "remove", false},
       {"Ethernet2", "Ethernet1", 3, "move", false}, {"Ethernet1", "Ethernet1", 4, "change", false},
       {"Ethernet1", "", std::nan(""), "add", true}, {"Ethernet1", "", -INFINITY, "add", true},
   };
   for (auto const& c : cases) {
      // A new status for each case keeps its event the only one, so it is found at index 0.
      Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
      status->macEventLogIs(
          1, eventAt(c.time, c.intf, c.oldIntf, EntryType::learnedDynamic, EntryType::unknown));
      Json const e = Json::parse(renderTreeJson(*status)).at("events").at(0);
      EXPECT_EQ(e.at("kind"), c.kind) << c.kind << " " << c.time;
      // JSON has no form for NaN or infinity, so such a time is printed as null while the rest of
      // the event stays readable.
      EXPECT_EQ(e.at("time").is_null(), c.nullTime) << c.kind << " " << c.time;
      EXPECT_EQ(e.at("intf"), c.intf);
   }
}

}  // namespace

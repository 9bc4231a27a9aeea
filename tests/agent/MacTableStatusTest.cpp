// The mapping of a MAC table to a status: counters per scope, the four kinds of event, the
// event logs and the version, whatever source reports the entries.
#include "agent/MacTableStatus.h"

#include <gtest/gtest.h>

#include "status/StatusView.h"

namespace HostwatchTool {
namespace {

using Bridging::EntryType;
using Hostwatch::GeneralStatus;

Linkos::IntfId intf(char const* name) { return Linkos::IntfId(Zel::String8(name)); }

// The address is 02:00:00:00:00 followed by last, so different values of last give different
// addresses. own marks an entry of the bridge itself rather than of a port.
MacEntry entry(std::uint16_t fid, std::uint8_t last, char const* port, EntryType t,
               bool own = false) {
   return MacEntry{Bridging::Fid(fid), Linkos::EthAddr(2, 0, 0, 0, 0, last), intf(port), own, t};
}

// Each test gets a new fixture, so counters, logs and versions start afresh. port() and fid()
// dereference the lookup without a check: call them only for a scope that exists by then, and look
// it up with intfStatus or fdbStatus where it may be gone.
struct Table : ::testing::Test {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("br0");
   MacTableStatus table{status};

   GeneralStatus& port(char const* name) { return *status->intfStatus(intf(name)); }
   GeneralStatus& fid(std::uint16_t f) { return *status->fdbStatus(Bridging::Fid(f)); }
   // The newest event of a scope.
   Hostwatch::MacEvent newest(GeneralStatus const& s) { return s.macEventLog(s.logLast()); }
};

TEST_F(Table, CountsAnEntryUnderTheRootItsFidAndItsPortAndLogsTheAdd) {
   table.portIs(intf("v1"));
   table.entryIs(1, entry(1, 1, "v1", EntryType::learnedDynamic), 10.0);
   // Events are counted as entries are reported, but the version is raised by batchEnd, so it has
   // to come before the version checks.
   table.batchEnd();
   // The cast gives the braced list a single element type; the root, the fid and the port are then
   // held to the same expectations.
   for (GeneralStatus* s : {static_cast<GeneralStatus*>(status.ptr()), &fid(1), &port("v1")}) {
      EXPECT_EQ(s->learnedDynamicMacs(), 1u);
      EXPECT_EQ(s->addEvents(), 1u);
      EXPECT_EQ(s->version(), 1u);
      EXPECT_EQ(s->logFirst(), 1u);
      EXPECT_EQ(s->logLast(), 1u);
      EXPECT_STREQ(eventKind(newest(*s)), "add");
      EXPECT_EQ(newest(*s).intf(), intf("v1"));
      EXPECT_EQ(newest(*s).etype(), EntryType::learnedDynamic);
      EXPECT_EQ(newest(*s).time(), 10.0);
   }
}

// The first argument of entryIs is the key of the entry. Key 1 comes again with equal content and
// only a later time, and key 99 was never added, so the second batch has nothing to publish and
// the version stays at 1.
TEST_F(Table, RepeatingAnEntryChangesNothingAndABatchWithoutChangesKeepsTheVersion) {
   table.entryIs(1, entry(1, 1, "v1", EntryType::learnedDynamic), 1.0);
   table.batchEnd();
   table.entryIs(1, entry(1, 1, "v1", EntryType::learnedDynamic), 2.0);
   table.entryDel(99, 2.0);
   table.batchEnd();
   EXPECT_EQ(status->version(), 1u);
   EXPECT_EQ(status->addEvents(), 1u);
   EXPECT_EQ(status->removeEvents(), 0u);
}

// A key reported again on another port is one move, not a remove and an add. Both ports count and
// log it, but the entry itself is counted only where it arrives: v1 drops to 0 and v2 rises to 1.
TEST_F(Table, AMoveCountsOnBothPortsAndTheOtherEventOnlyOnItsOwn) {
   table.entryIs(7, entry(1, 7, "v1", EntryType::learnedDynamic), 1.0);
   table.entryIs(7, entry(1, 7, "v2", EntryType::learnedDynamic), 2.0);
   table.batchEnd();
   EXPECT_EQ(port("v1").learnedDynamicMacs(), 0u);
   EXPECT_EQ(port("v2").learnedDynamicMacs(), 1u);
   for (GeneralStatus* s : {static_cast<GeneralStatus*>(status.ptr()), &fid(1), &port("v1"),
                            &port("v2")}) {
      EXPECT_EQ(s->moveEvents(), 1u);
      Hostwatch::MacEvent const e = newest(*s);
      EXPECT_STREQ(eventKind(e), "move");
      EXPECT_EQ(e.intf(), intf("v2"));
      EXPECT_EQ(e.oldIntf(), intf("v1"));
   }
   EXPECT_EQ(status->learnedDynamicMacs(), 1u);
   EXPECT_EQ(status->version(), 1u);  // one batch

   // Another kind on the same port, and a move that changes the kind as well.
   table.entryIs(7, entry(1, 7, "v2", EntryType::configuredStatic), 3.0);
   // Port and kind change together here, which makes a single move. The event carries both the old
   // and the new kind, and v1 gets no "other" event; the one on v2 comes from the step before.
   table.entryIs(7, entry(1, 7, "v1", EntryType::configuredSecure), 4.0);
   table.batchEnd();
   EXPECT_EQ(port("v2").otherEvents(), 1u);
   EXPECT_EQ(port("v1").otherEvents(), 0u);
   EXPECT_EQ(port("v1").configuredSecureMacs(), 1u);
   EXPECT_EQ(port("v2").configuredStaticMacs(), 0u);
   Hostwatch::MacEvent const last = newest(*status);
   EXPECT_STREQ(eventKind(last), "move");
   EXPECT_EQ(last.etype(), EntryType::configuredSecure);
   EXPECT_EQ(last.oldEtype(), EntryType::configuredStatic);
   EXPECT_EQ(status->configuredSecureMacs(), 1u);
   EXPECT_EQ(status->learnedDynamicMacs() + status->configuredStaticMacs(), 0u);
}

// An entry of the bridge itself must not create a scope for "br0" or for its fid, hence the two
// sizes of 0.
TEST_F(Table, TheBridgesOwnEntriesCountUnderTheRootOnly) {
   table.entryIs(1, entry(1, 1, "br0", EntryType::configuredStatic, true), 1.0);
   table.batchEnd();
   EXPECT_EQ(status->configuredStaticMacs(), 1u);
   EXPECT_EQ(status->intfStatusSize(), 0u);
   EXPECT_EQ(status->fdbStatusSize(), 0u);
   EXPECT_STREQ(eventKind(newest(*status)), "add");

   // From the bridge to a port: a move, counted by the port (and now the fid) only as it arrives.
   table.entryIs(1, entry(1, 1, "v1", EntryType::configuredStatic), 2.0);
   table.batchEnd();
   EXPECT_EQ(status->moveEvents(), 1u);
   // The root still holds one entry, because a move shifts it between scopes and does not add it
   // again.
   EXPECT_EQ(status->configuredStaticMacs(), 1u);
   EXPECT_EQ(port("v1").configuredStaticMacs(), 1u);
   EXPECT_EQ(fid(1).configuredStaticMacs(), 1u);
}

// Unlike a change of port, a change of fid is a remove and an add. The root therefore counts two
// adds and one remove, which leaves the one entry it still holds.
TEST_F(Table, AnEntryInAnotherFidLeavesTheOldOneAndJoinsTheNew) {
   table.entryIs(1, entry(10, 1, "v1", EntryType::learnedDynamic), 1.0);
   table.entryIs(1, entry(20, 1, "v1", EntryType::learnedDynamic), 2.0);
   table.batchEnd();
   EXPECT_EQ(fid(10).learnedDynamicMacs(), 0u);
   EXPECT_EQ(fid(10).removeEvents(), 1u);
   EXPECT_EQ(fid(20).learnedDynamicMacs(), 1u);
   EXPECT_EQ(fid(20).addEvents(), 1u);
   EXPECT_EQ(status->addEvents(), 2u);
   EXPECT_EQ(status->removeEvents(), 1u);
   EXPECT_EQ(status->learnedDynamicMacs(), 1u);
}

// Event numbers keep rising when old events drop out of the log. After six adds the root holds
// events 3 to 6, so logFirst is 6 - 4 + 1 = 3.
TEST_F(Table, EachLogKeepsItsNewestFourEvents) {
   // Each add is its own batch, so that versions can be told apart: the root changes in all six,
   // v1 only in the three with an odd i.
   for (std::uint8_t i = 1; i <= 6; ++i) {
      table.entryIs(i, entry(1, i, i % 2 ? "v1" : "v2", EntryType::learnedDynamic), i);
      table.batchEnd();
   }
   EXPECT_EQ(status->macEventLogSize(), 4u);
   EXPECT_EQ(status->logFirst(), 3u);
   EXPECT_EQ(status->logLast(), 6u);
   EXPECT_EQ(status->version(), 6u);
   EXPECT_EQ(newest(*status).address(), Linkos::EthAddr(2, 0, 0, 0, 0, 6));
   // v1 had three events: 1, 3, 5.
   EXPECT_EQ(port("v1").macEventLogSize(), 3u);
   // Each scope numbers its own events: the last on v1 is its third, though it is the fifth at the
   // root.
   EXPECT_EQ(port("v1").logLast(), 3u);
   EXPECT_EQ(port("v1").version(), 3u);
}

// portDel removes the entries of v1 without an entryDel for each. The one on v2 and the bridge's
// own stay, which gives the count of 2.
TEST_F(Table, APortThatGoesTakesItsEntriesWithItAndClearEmptiesEverything) {
   table.portIs(intf("v1"));
   table.portIs(intf("v2"));
   table.entryIs(1, entry(1, 1, "v1", EntryType::learnedDynamic), 1.0);
   table.entryIs(2, entry(1, 2, "v2", EntryType::configuredStatic), 1.0);
   table.entryIs(3, entry(1, 3, "br0", EntryType::configuredStatic, true), 1.0);
   table.portDel(intf("v1"), 2.0);
   table.batchEnd();
   EXPECT_FALSE(status->intfStatus(intf("v1")));
   EXPECT_EQ(status->learnedDynamicMacs(), 0u);
   EXPECT_EQ(fid(1).learnedDynamicMacs(), 0u);
   EXPECT_EQ(status->removeEvents(), 1u);
   EXPECT_EQ(table.entryCount(), 2u);

   table.clear(3.0);
   table.batchEnd();
   EXPECT_EQ(table.entryCount(), 0u);
   EXPECT_EQ(macCount(*status), 0u);
   // One remove came from portDel and two from clear. The root's event counters outlive clear,
   // while the scopes of ports and fids are dropped.
   EXPECT_EQ(status->removeEvents(), 3u);
   EXPECT_EQ(status->intfStatusSize(), 0u);
   EXPECT_EQ(status->fdbStatusSize(), 0u);
}

}  // namespace
}  // namespace HostwatchTool

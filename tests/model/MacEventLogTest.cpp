/*
 * Checks the keyed event log of GeneralStatus through its announcements: a test writes, deletes or
 * iterates, then compares what the fixture's recorder heard, attribute 276 plus the key, with what
 * it expects. Equality of events decides whether a write is news, and a deletion is announced once
 * the member is gone. Iteration and delete-all share one visiting order, which is not numeric.
 * Several tests clear the log after their setup, so that the setup's announcements don't count.
 */
#include "Recorder.h"

#include <Hostwatch/GeneralStatus.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::MacEvent;
using hwtest::GeneralRecorder;
using hwtest::listen;
using hwtest::Log;

MacEvent at(double time) {
   MacEvent e;
   e.timeIs(time);
   return e;
}

std::vector<Zel::U32> keys(GeneralStatus& s) {
   std::vector<Zel::U32> k;
   for (auto it = s.macEventLogIteratorConst(); it; ++it) k.push_back(it.key());
   return k;
}

class MacEventLogTest : public ::testing::Test {
protected:
   Zel::Ptr<GeneralStatus> status{new GeneralStatus("gs")};
   // Declared before the recorder, which writes here through a raw pointer: members are destroyed
   // in reverse order, so the fixture's recorder pointer is released first.
   Log log;
   Zel::Ptr<GeneralRecorder> r = listen<GeneralRecorder>(status, "r", &log);
};

TEST_F(MacEventLogTest, AddReplaceAndRepeat) {
   status->macEventLogIs(7, at(1));
   status->macEventLogIs(7, at(1));
   EXPECT_EQ(log, (Log{{"r", 276, "7"}}));
   status->macEventLogIs(7, at(2));
   EXPECT_EQ(log.size(), 2u);
   EXPECT_EQ(status->macEventLog(7), at(2));
   EXPECT_EQ(status->macEventLogSize(), 1u);
}

TEST_F(MacEventLogTest, ANanTimeIsNeverEqualSoEveryWriteIsAnnounced) {
   status->macEventLogIs(1, at(NAN));
   status->macEventLogIs(1, at(NAN));
   EXPECT_EQ(log.size(), 2u);
}

TEST_F(MacEventLogTest, DeletionIsAnnouncedAfterTheMemberIsGone) {
   status->macEventLogIs(3, at(5));
   log.clear();
   MacEvent seen = at(99);
   // Reads the log from inside the deletion's callback. Starting seen at at(99) exposes a callback
   // that did not run, since seen would then not be empty.
   r->onNext = [&] { seen = status->macEventLog(3); };
   EXPECT_EQ(status->macEventLogDel(3), at(5));
   EXPECT_EQ(log, (Log{{"r", 276, "3"}}));
   EXPECT_TRUE(!seen);
   log.clear();
   EXPECT_TRUE(!status->macEventLogDel(9));
   EXPECT_TRUE(log.empty());
}

// A default event is a real event too: an observer tells a deletion from a write by whether the
// key is still there, not by the event it reads.
TEST_F(MacEventLogTest, AnObserverTellsADeletionFromAWriteOfADefaultEvent) {
   std::vector<bool> held;
   // A hook is dropped after one callback, so it is armed again before each step: write, delete,
   // bare notify.
   auto heard = [&] { held.push_back(status->macEventLogContains(4)); };
   r->onNext = heard;
   status->macEventLogIs(4, MacEvent());
   r->onNext = heard;
   status->macEventLogDel(4);
   r->onNext = heard;
   status->macEventLogNotify(4);
   EXPECT_EQ(held, (std::vector<bool>{true, false, false}));
   EXPECT_FALSE(status->macEventLogContains(4));
}

TEST_F(MacEventLogTest, DeleteAllAnnouncesInVisitingOrderAndKeepsFirstAndLast) {
   for (Zel::U32 k : {0u, 1u, 2u, 3u}) status->macEventLogIs(k, at(k + 1));
   status->logFirstIs(0);
   status->logLastIs(3);
   log.clear();
   status->macEventLogDelAll();
   // Keys come out as if compared by reversed bits: 2 (10) becomes 01 and 1 (01) becomes 10, so 2
   // goes before 1.
   EXPECT_EQ(log, (Log{{"r", 276, "0"}, {"r", 276, "2"}, {"r", 276, "1"}, {"r", 276, "3"}}));
   EXPECT_EQ(status->macEventLogSize(), 0u);
   EXPECT_EQ(status->logLast(), 3u);
}

TEST_F(MacEventLogTest, IteratorsPositionOnTheKeyOrTheNextInVisitingOrder) {
   for (Zel::U32 k : {0u, 1u, 2u, 3u}) status->macEventLogIs(k, at(k));
   EXPECT_EQ(keys(*status), (std::vector<Zel::U32>{0, 2, 1, 3}));
   // Key 4 is absent and falls between 0 and 2 in visiting order, so the iterator lands on 2,
   // although 2 is the smaller number.
   EXPECT_EQ(status->macEventLogIterator(4).key(), 2u);
   EXPECT_EQ(status->macEventLogIterator(1).key(), 1u);
   Zel::Ptr<GeneralStatus> other(new GeneralStatus("other"));
   for (Zel::U32 k : {0u, 2u, 4u}) other->macEventLogIs(k, at(k));
   // Here 5 sorts after 0, 4 and 2, so no member follows and the iterator starts at its end.
   EXPECT_TRUE(other->macEventLogIterator(5).done());
}

TEST_F(MacEventLogTest, DeletingThroughAnIteratorContinuesWithTheFollowingMember) {
   for (Zel::U32 k : {0u, 1u, 2u, 3u}) status->macEventLogIs(k, at(k));
   auto it = status->macEventLogIterator(2);
   EXPECT_EQ(status->macEventLogDel(it), at(2));
   EXPECT_EQ(it.key(), 2u);                   // still readable
   EXPECT_TRUE(!status->macEventLogDel(it));  // already gone: nothing more to delete
   ++it;
   EXPECT_EQ(it.key(), 1u);
   // With 2 deleted, 5 falls between 1 and 3: the iterator stands on 3, and one step ends it.
   auto end = status->macEventLogIterator(5);
   ++end;
   EXPECT_TRUE(end.done());
   EXPECT_TRUE(!status->macEventLogDel(end));
}

TEST_F(MacEventLogTest, NoCapacityAndNewMembersAreSilent) {
   for (Zel::U32 k = 0; k < 40; ++k) status->macEventLogIs(k, at(k));
   EXPECT_EQ(status->macEventLogSize(), 40u);
   log.clear();
   auto m = status->newMacEventLog(100, at(1));
   EXPECT_TRUE(log.empty());
   EXPECT_EQ(m->key(), 100u);
   // One reference is held by m, the other by the collection.
   EXPECT_EQ(m->refCount(), 2u);
   // A second member with a key already present stays behind the first.
   status->newMacEventLog(100, at(2));
   EXPECT_EQ(status->macEventLog(100), at(1));
   // Deleting by key takes one member, the first, which uncovers the second.
   status->macEventLogDel(100);
   EXPECT_EQ(status->macEventLog(100), at(2));
}

TEST_F(MacEventLogTest, AMemberRecordIsSixtyFourBytes) {
   EXPECT_LE(sizeof(GeneralStatus::ZelMacEventLog), 64u);
   EXPECT_EQ(sizeof(MacEvent), 40u);
}

}  // namespace

/*
 * Checks the root Status and its child collections, interfaces under attribute 386 and forwarding
 * entries under 387. Children are created or found by key, announced to the recorder, and cut
 * loose from their parent before a deletion is heard. Several tests drop the last reference to the
 * root and look at what its weak notifiees hear and at what is left of children still held
 * elsewhere. For that the recorder has to be made weak first, since a counted one would keep the
 * root alive.
 */
#include "Recorder.h"

#include <Hostwatch/Status.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bridging::Fid;
using Hostwatch::FdbStatus;
using Hostwatch::IntfStatus;
using Hostwatch::Status;
using hwtest::listen;
using hwtest::Log;
using hwtest::StatusRecorder;
using Linkos::IntfId;

class StatusTest : public ::testing::Test {
protected:
   Zel::Ptr<Status> status = Hostwatch::statusFactory("sw");
   // Outlives the fixture's pointer r, which is declared after it and so released earlier; the
   // recorder holds a raw pointer to this log.
   Log log;
   Zel::Ptr<StatusRecorder> r = listen<StatusRecorder>(status, "r", &log);
};

TEST_F(StatusTest, ChildByKeyIsCreatedOnceAndAnnouncedOnce) {
   Zel::Ptr<FdbStatus> a = status->fdbStatusIs(Fid(10));
   // The second call finds the existing child, so it returns the same pointer and announces
   // nothing.
   Zel::Ptr<FdbStatus> b = status->fdbStatusIs(Fid(10));
   EXPECT_EQ(a, b);
   EXPECT_EQ(log, (Log{{"r", 387, "10"}}));
   EXPECT_EQ(a->parent().ptr(), status.ptr());
   EXPECT_EQ(a->parentAttrId(), 387);
   EXPECT_EQ(a->name(), "");
   // A child has no name of its own: its full name is built from the parent's name, the attribute
   // name and the key.
   EXPECT_EQ(a->fullName(), "sw/fdbStatus/10");
}

TEST_F(StatusTest, DeletionDetachesTheChildBeforeTheNews) {
   Zel::Ptr<FdbStatus> child = status->fdbStatusIs(Fid(10));
   log.clear();
   bool detachedWhenHeard = false;
   // Runs inside the deletion's callback and checks both directions: the child no longer knows its
   // parent, and the parent no longer finds the child.
   r->onNext = [&] { detachedWhenHeard = !child->parent() && !status->fdbStatus(Fid(10)); };
   Zel::Ptr<FdbStatus> removed = status->fdbStatusDel(Fid(10));
   EXPECT_EQ(removed, child);
   EXPECT_TRUE(detachedWhenHeard);
   EXPECT_EQ(log, (Log{{"r", 387, "10"}}));
   EXPECT_EQ(status->fdbStatus(Fid(10)), nullptr);
   log.clear();
   // Deleting an absent key returns null and is not announced.
   EXPECT_EQ(status->fdbStatusDel(Fid(11)), nullptr);
   EXPECT_TRUE(log.empty());
}

TEST_F(StatusTest, DeleteAllAnnouncesInVisitingOrder) {
   for (int f : {1, 2, 3}) status->fdbStatusIs(Fid(f));
   log.clear();
   status->fdbStatusDelAll();
   // As in the event log, the order follows the reversed bits of the key: 2 (10) goes before 1
   // (01), and 3 comes last.
   EXPECT_EQ(log, (Log{{"r", 387, "2"}, {"r", 387, "1"}, {"r", 387, "3"}}));
   EXPECT_EQ(status->fdbStatusSize(), 0u);
}

TEST_F(StatusTest, InterfaceChildrenFollowTheSameRules) {
   IntfId eth1("Ethernet1");
   Zel::Ptr<IntfStatus> child = status->intfStatusIs(eth1);
   EXPECT_EQ(status->intfStatusIs(eth1), child);
   EXPECT_EQ(child->parentAttrId(), 386);
   EXPECT_EQ(child->intfId(), eth1);
   EXPECT_EQ(child->fullName(), "sw/intfStatus/Ethernet1");
   EXPECT_EQ(status->intfStatusDel(eth1), child);
   // Two entries, one for the creation and one for the deletion; the repeated intfStatusIs in
   // between added none.
   EXPECT_EQ(log, (Log{{"r", 386, "Ethernet1"}, {"r", 386, "Ethernet1"}}));
   EXPECT_EQ(child->parent(), nullptr);
}

TEST_F(StatusTest, InterfaceChildrenAreVisitedByBitReversedHashOfTheName) {
   std::vector<IntfId> ids;
   for (int i = 1; i <= 20; ++i) {
      ids.emplace_back(Zel::String8("Ethernet" + std::to_string(i)));
      status->intfStatusIs(ids.back());
   }
   // Works out the expected order apart from the collection: by the reversed bits of the hash, and
   // by the id itself where two hashes are equal.
   std::sort(ids.begin(), ids.end(), [](IntfId a, IntfId b) {
      Zel::U32 ha = Zel::bitReverse(a.hash()), hb = Zel::bitReverse(b.hash());
      return ha != hb ? ha < hb : a < b;
   });
   std::vector<IntfId> visited;
   for (auto it = status->intfStatusIteratorConst(); it; ++it) visited.push_back(it.key());
   EXPECT_EQ(visited, ids);
}

TEST_F(StatusTest, NewChildIsSilentAndTheFactoryMakesDetachedChildren) {
   // Unlike fdbStatusIs, newFdbStatus adds the child without telling anyone.
   Zel::Ptr<FdbStatus> child = status->newFdbStatus(Fid(4));
   EXPECT_TRUE(log.empty());
   EXPECT_EQ(status->fdbStatus(Fid(4)), child);
   Zel::Ptr<IntfStatus> loose = Hostwatch::intfStatusFactory(IntfId("Ethernet9"));
   EXPECT_EQ(loose->parent(), nullptr);
   EXPECT_EQ(loose->name(), "");
   // The factory puts the child in no collection, so the caller's pointer holds the single
   // reference.
   EXPECT_EQ(loose->refCount(), 1u);
}

TEST_F(StatusTest, DestroyingTheRootAnnouncesInterfacesBeforeFids) {
   // The fid is created first on purpose: the teardown order below comes from the kind of child,
   // not from the order of creation.
   status->fdbStatusIs(Fid(5));
   status->intfStatusIs(IntfId("Ethernet1"));
   // Keeps the child alive past the root, so its parent can still be checked afterwards.
   Zel::Ptr<FdbStatus> keptFid = status->fdbStatus(Fid(5));
   r->isWeakReferenceIs(true);
   log.clear();
   status = nullptr;
   EXPECT_EQ(log, (Log{{"r", 5, ""}, {"r", 386, "Ethernet1"}, {"r", 387, "5"}}));
   EXPECT_EQ(keptFid->parent(), nullptr);
   EXPECT_EQ(r->notifier(), nullptr);
}

// Keeps whatever it can get of its notifier when it hears of an interface child.
class Grabber : public StatusRecorder {
public:
   Grabber(std::string who, Log* log) : StatusRecorder(std::move(who), log) {}
   void onIntfStatus(IntfId key) override {
      // Asks for a counted reference in the middle of the callback. During the teardown this has
      // to yield null, or the vector would hold a pointer to a destroyed root.
      taken->push_back(notifier());
      StatusRecorder::onIntfStatus(key);
   }
   std::vector<Zel::Ptr<Status const>>* taken = nullptr;
};

// While the root goes, its weak notifiees hear of its children, but can neither reference the
// root (what they took would outlive it) nor stay in its list once they leave or go.
TEST_F(StatusTest, NotifieesOfTheRootsTeardownCannotReferenceIt) {
   status->intfStatusIs(IntfId("Ethernet1"));
   status->fdbStatusIs(Fid(5));
   r->isWeakReferenceIs(true);
   std::vector<Zel::Ptr<Status const>> taken;
   auto grabber = listen<Grabber>(status, "grabber", &log);
   grabber->isWeakReferenceIs(true);
   // The hook set next is nested: the first callback, 5, arms the inner one, and the second, 386,
   // releases the grabber. This works because the recorder clears its hook before running it, so
   // one set from inside is kept.
   grabber->taken = &taken;
   // It lets itself go after the interface child's news, in the middle of the teardown.
   grabber->onNext = [&] { grabber->onNext = [&] { grabber = nullptr; }; };
   // It leaves when it hears that the references ran out.
   auto leaver = listen<StatusRecorder>(status, "leaver", &log);
   leaver->isWeakReferenceIs(true);
   // Detaches from within the callback for 5, so the list of notifiees changes while it is being
   // walked.
   leaver->onNext = [&] { leaver->notifierIs(nullptr); };
   log.clear();
   status = nullptr;
   // All three hear 5. The leaver is then gone, the grabber goes after 386, and r alone is left to
   // hear 387.
   EXPECT_EQ(log, (Log{{"r", 5, ""},
                       {"grabber", 5, ""},
                       {"leaver", 5, ""},
                       {"r", 386, "Ethernet1"},
                       {"grabber", 386, "Ethernet1"},
                       {"r", 387, "5"}}));
   // One interface child means one attempt, and that attempt got null.
   EXPECT_EQ(taken, (std::vector<Zel::Ptr<Status const>>{nullptr}));
   EXPECT_EQ(grabber, nullptr);
}

// new<Coll> with a key already present adds a second member; a delete-all takes both.
TEST_F(StatusTest, DeleteAllTakesMembersThatShareAKey) {
   // Each event is a default one, so the members that share key 7 are equal in value too and still
   // have to be deleted and announced one by one.
   Hostwatch::MacEvent e;
   status->newMacEventLog(7, e);
   status->newMacEventLog(7, e);
   status->newMacEventLog(3, e);
   status->newFdbStatus(Fid(3));
   status->newFdbStatus(Fid(3));
   status->newIntfStatus(IntfId("Ethernet3"));
   status->newIntfStatus(IntfId("Ethernet3"));
   log.clear();
   status->macEventLogDelAll();
   status->fdbStatusDelAll();
   status->intfStatusDelAll();
   EXPECT_EQ(status->macEventLogSize(), 0u);
   EXPECT_EQ(status->fdbStatusSize(), 0u);
   EXPECT_EQ(status->intfStatusSize(), 0u);
   EXPECT_EQ(log, (Log{{"r", 276, "3"},
                       {"r", 276, "7"},
                       {"r", 276, "7"},
                       {"r", 387, "3"},
                       {"r", 387, "3"},
                       {"r", 386, "Ethernet3"},
                       {"r", 386, "Ethernet3"}}));
}

TEST_F(StatusTest, ChildrenThatShareAKeyAreDetachedWhenTheRootGoes) {
   Zel::Ptr<FdbStatus> first = status->newFdbStatus(Fid(3));
   Zel::Ptr<FdbStatus> second = status->newFdbStatus(Fid(3));
   Zel::Ptr<IntfStatus> intf = status->newIntfStatus(IntfId("Ethernet3"));
   Zel::Ptr<IntfStatus> intfAgain = status->newIntfStatus(IntfId("Ethernet3"));
   // With a counted recorder the root would survive the next line and the children would keep
   // their parent.
   r->isWeakReferenceIs(true);
   status = nullptr;
   // Goes through the common base type so that both kinds of children fit in one list.
   for (Zel::Ptr<Hostwatch::GeneralStatus> child :
        {Zel::Ptr<Hostwatch::GeneralStatus>(first), Zel::Ptr<Hostwatch::GeneralStatus>(second),
         Zel::Ptr<Hostwatch::GeneralStatus>(intf), Zel::Ptr<Hostwatch::GeneralStatus>(intfAgain)}) {
      EXPECT_EQ(child->parent(), nullptr);
      // With no parent there is no path to build, so the full name is empty.
      EXPECT_EQ(child->fullName(), "");
   }
}

TEST_F(StatusTest, ADefaultIteratorIsAtTheEndAndStaysThere) {
   Status::FdbStatusIterator fdb;
   Status::IntfStatusIteratorConst intf;
   Hostwatch::GeneralStatus::MacEventLogIterator events;
   // These iterators belong to no collection, so a step has nothing to follow and must leave them
   // at the end.
   ++fdb;
   ++intf;
   ++events;
   EXPECT_TRUE(fdb.done());
   EXPECT_TRUE(intf.done());
   EXPECT_TRUE(events.done());
   // Deleting through an iterator at its end removes nothing and returns the empty result of its
   // kind: null for a child, a default event for the log.
   EXPECT_EQ(status->fdbStatusDel(fdb), nullptr);
   EXPECT_EQ(status->macEventLogDel(events), Hostwatch::MacEvent());
}

TEST_F(StatusTest, ChildrenCarryTheGeneralStatusAttributes) {
   Zel::Ptr<FdbStatus> child = status->fdbStatusIs(Fid(1));
   Log childLog;
   // Held in a variable because a recorder leaves the notifiee list when it is destroyed; a
   // discarded result would hear nothing.
   auto cr = listen<StatusRecorder>(child, "child", &childLog);
   child->addEventsInc(2);
   child->macEventLogIs(1, Hostwatch::MacEvent());
   EXPECT_EQ(childLog, (Log{{"child", 272, ""}, {"child", 276, "1"}}));
   // An attribute id has its meaning within one type: 386 is the fid on a forwarding child but the
   // interface collection on the root.
   EXPECT_EQ(child->attributeString(386), "fid");
   EXPECT_EQ(status->attributeString(386), "intfStatus");
   EXPECT_EQ(status->attributeString(387), "fdbStatus");
   EXPECT_EQ(status->attributeString(279), "logMax");
}

}  // namespace

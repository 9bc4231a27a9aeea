// Deferred notification in the runtime: what zelOnAttribute records, how a round delivers it,
// and what happens to notifiees that go away, throw or defer again while a round runs.
#include <Zel/ActivityLoop.h>
#include <Zel/ActivityStateMachine.h>
#include <Zel/Notifiee.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using Zel::AttributeId;
using Zel::Ptr;

// The notifiee these tests share. change() stands for an attribute changing, and
// handleNotification() is the runtime's later call back for a recorded change. Both write to a
// list the test owns, so the list must outlive the notifiee, and several notifiees sharing one
// show their order relative to each other.
class Deferring : public Zel::PtrInterface::NotifieeConst {
public:
   explicit Deferring(std::vector<AttributeId>* heard) : heard_(heard) {
      notificationDeferredIs(true);
   }
   std::function<void(AttributeId)> during;
   std::vector<AttributeId> exceptions;

   // A handler as a library writes one: deliver unless the runtime takes the change.
   bool change(AttributeId id, Zel::U8* counter = nullptr) {
      // True means only that the handler must not deliver now. The change was recorded for a
      // round, or the notifiee is inactive or marked for deletion and nothing was recorded.
      if (zelOnAttribute(id, counter)) return false;
      heard_->push_back(id);
      return true;
   }
   void handleNotification(Zel::ActivityConfig* config) override {
      // Read before the base class call, which resets the pending id to 0.
      AttributeId const id = pendingAttrId();
      Zel::PtrInterface::NotifieeConst::handleNotification(config);
      EXPECT_EQ(pendingAttrId(), 0);
      // Inside its own run a handler delivers.
      EXPECT_TRUE(change(id));
      // Runs after the id has been recorded, so an id stays in the list even when this call
      // throws.
      if (during) during(id);
   }
   void onNotificationException(AttributeId id) override { exceptions.push_back(id); }

private:
   std::vector<AttributeId>* heard_;
};

TEST(ActivityStateMachine, AChangeIsDeliveredOnceInTheNextRoundInTheOrderFirstDeferred) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> n(new Deferring(&heard));
   // The second 258 merges with the first and keeps its place, so the round delivers 258, 260,
   // 259.
   EXPECT_FALSE(n->change(258));
   EXPECT_FALSE(n->change(260));
   EXPECT_FALSE(n->change(258));
   EXPECT_FALSE(n->change(259));
   EXPECT_TRUE(heard.empty());
   EXPECT_TRUE(Zel::deferredNotificationsPending());
   EXPECT_TRUE(Zel::runDeferredNotifications());
   EXPECT_EQ(heard, (std::vector<AttributeId>{258, 260, 259}));
   EXPECT_FALSE(Zel::deferredNotificationsPending());
   EXPECT_FALSE(Zel::runDeferredNotifications());

   // With deferral off, zelOnAttribute returns false and change() delivers at once, with no round.
   n->notificationDeferredIs(false);
   EXPECT_TRUE(n->change(261));
}

TEST(ActivityStateMachine, ACounterCountsEachDeferredChangeAndStopsAt255) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> n(new Deferring(&heard));
   Zel::U8 count = 0;
   // Wrapping in a U8 would leave 300 - 256 = 44. The count stops at 255 instead, and the 300
   // changes still make one delivery.
   for (int i = 0; i < 300; ++i) n->change(276, &count);
   EXPECT_EQ(count, 255);
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, std::vector<AttributeId>{276});
}

TEST(ActivityStateMachine, TooManyAttributesBecomeOneReportOfAll) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> n(new Deferring(&heard));
   for (AttributeId id = 300; id < 300 + 40; ++id) n->change(id);
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, std::vector<AttributeId>{Deferring::allAttributesAttrId});

   heard.clear();
   n->change(258);
   // A forced report absorbs the 258 before it and the 259 after it, and the unforced request that
   // follows does not weaken it.
   n->allAttributesPendingIs(true);
   n->allAttributesPendingIs(false);
   n->change(259);
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, std::vector<AttributeId>{Deferring::allAttributesForcedAttrId});
}

TEST(ActivityStateMachine, AnInactiveOrDoomedNotifieeIsNotToldAndNothingIsRecorded) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> n(new Deferring(&heard));
   n->hasNotificationActiveIs(false);
   Zel::U8 count = 0;
   // This false comes from the notifiee being inactive, not from deferral, which is why the
   // counter stays at 0.
   EXPECT_FALSE(n->change(276, &count));
   EXPECT_EQ(count, 0);
   n->hasNotificationActiveIs(true);
   n->zelMarkedForDeletionIs(true);
   EXPECT_FALSE(n->change(276, &count));
   n->zelMarkedForDeletionIs(false);
   EXPECT_FALSE(Zel::deferredNotificationsPending());
}

TEST(ActivityStateMachine, NotifieesThatGoBeforeTheirTurnAreSkipped) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> first(new Deferring(&heard));
   Ptr<Deferring> second(new Deferring(&heard));
   Ptr<Deferring> gone(new Deferring(&heard));
   // A waiting change does not keep its notifiee alive, so 1 is never heard.
   gone->change(1);
   gone = nullptr;
   // The first must be deferred ahead of the second, so that its run drops the second while that
   // one still waits.
   first->change(2);
   second->change(3);
   // The first one's run lets the second go.
   first->during = [&](AttributeId) { second = nullptr; };
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, std::vector<AttributeId>{2});
}

TEST(ActivityStateMachine, ANotifieeKeepsItselfAliveThroughItsOwnRun) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> n(new Deferring(&heard));
   n->change(2);
   n->change(3);
   Deferring* raw = n.ptr();
   // This drops the last outside reference while the object's own member function is running. The
   // round must hold the object until 3 is delivered too.
   raw->during = [&](AttributeId) { n = nullptr; };
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, (std::vector<AttributeId>{2, 3}));
}

TEST(ActivityStateMachine, ChangesDeferredDuringARoundWaitForTheNext) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> a(new Deferring(&heard));
   Ptr<Deferring> b(new Deferring(&heard));
   a->change(1);
   a->during = [&](AttributeId) {
      b->change(7);
      a->allAttributesPendingIs(false);
   };
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, std::vector<AttributeId>{1});
   // Left in place, the callback would defer both changes again when a's report is delivered in
   // the next round.
   a->during = nullptr;
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, (std::vector<AttributeId>{1, 7, Deferring::allAttributesAttrId}));

   // One that still waits in the running round keeps its turn there.
   heard.clear();
   a->change(1);
   b->change(2);
   // b is already queued with 2 when a's run adds 3. The round gives b only the 2, and 3 waits for
   // the next one.
   a->during = [&](AttributeId) { b->change(3); };
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, (std::vector<AttributeId>{1, 2}));
   a->during = nullptr;
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, (std::vector<AttributeId>{1, 2, 3}));
}

TEST(ActivityStateMachine, AThrowingRunIsReportedToItsNotifieeAndTheRoundGoesOn) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> a(new Deferring(&heard));
   Ptr<Deferring> b(new Deferring(&heard));
   a->change(1);
   a->change(2);
   b->change(3);
   // Only the run for 1 throws. The same notifiee's 2 and then b's 3 are still delivered.
   a->during = [](AttributeId id) {
      if (id == 1) throw std::runtime_error("client");
   };
   Zel::runDeferredNotifications();
   EXPECT_EQ(heard, (std::vector<AttributeId>{1, 2, 3}));
   EXPECT_EQ(a->exceptions, std::vector<AttributeId>{1});
}

TEST(ActivityStateMachine, TheActivityLoopRunsARoundWithoutWaiting) {
   std::vector<AttributeId> heard;
   Ptr<Deferring> n(new Deferring(&heard));
   Zel::ActivityLoop loop;
   // The loop is never told of n; its round picks up the same pending changes that
   // runDeferredNotifications() delivers.
   n->change(5);
   // With nothing else to do, a round that would wait for ever returns after delivering.
   EXPECT_TRUE(loop.runOnce(-1));
   EXPECT_EQ(heard, std::vector<AttributeId>{5});
   n->change(6);
   EXPECT_EQ(loop.runUntilIdle(), 2u);
   EXPECT_EQ(heard, (std::vector<AttributeId>{5, 6}));
}

}  // namespace

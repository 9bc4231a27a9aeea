// Zel::ActivityStateMachine: the deferred notifications of one thread.
//
// A notifiee that defers its notification (NotifieeConst::notificationDeferredIs(true)) is not
// told of a change while the writer runs: its handler asks zelOnAttribute(), which records the
// attribute here and answers true. The next round of the thread's activity loop, or runRound()
// in a program or test without a loop, then calls the notifiee's handleNotification() once per
// attribute it recorded, in the order they were first recorded, with pendingAttrId() set to that
// attribute. While a notifiee's deferred notifications run, zelOnAttribute() answers false for
// it, so its handlers deliver. A burst of changes of one attribute thus reaches the notifiee
// once; a notifiee that hears of more than maxPendingAttrs distinct attributes in one round hears
// once, with allAttributesAttrId, that any of them may have changed.
//
// The rule: deferral is per thread. A notifiee is deferred on the thread that changes its
// notifier, which owns the entity, the notifiee and this state machine; actsm() is that thread's.
// A notifiee that is destroyed while it waits is dropped from the queue; one that is running is
// held counted until its run ends.
#pragma once

#include <Zel/Notifiee.h>
#include <Zel/Types.h>

#include <cstddef>
#include <vector>

namespace Zel {

// What a round of deferred notification tells each handleNotification().
struct ActivityConfig {
   U64 round = 0;
};

class ActivityStateMachine {
public:
   static constexpr std::size_t maxPendingAttrs = 32;

   ActivityStateMachine() = default;
   ActivityStateMachine(ActivityStateMachine const&) = delete;
   ActivityStateMachine& operator=(ActivityStateMachine const&) = delete;
   ~ActivityStateMachine();

   // Whether a notifiee waits for a round.
   bool hasPending() const { return !queue_.empty(); }
   std::size_t pendingNotifieeCount() const;
   // Runs the notifications deferred before this call; what is deferred while they run waits for
   // the next round. An exception from a handleNotification() goes to that notifiee's
   // onNotificationException(id). Whether anything ran.
   bool runRound();
   U64 rounds() const { return config_.round; }

   // The notifiee whose deferred notifications are being delivered, or null.
   PtrInterface::NotifieeConst const* delivering() const { return delivering_; }

   // The runtime's side of NotifieeConst (zelOnAttribute, redispatch, destruction). Only the
   // notifiee whose run this is can be made the one delivering, and only while it runs.
   void zelDefer(PtrInterface::NotifieeConst* n, AttributeId id);
   void zelDeliveringIs(PtrInterface::NotifieeConst const* n) {
      if (n && n == runningNotifiee_) delivering_ = n;
   }
   void zelCancel(PtrInterface::NotifieeConst* n);

private:
   struct Entry {
      PtrInterface::NotifieeConst* notifiee;
      std::vector<AttributeId> ids;
   };
   std::vector<Entry> queue_;
   std::vector<Entry> running_;
   PtrInterface::NotifieeConst const* delivering_ = nullptr;
   PtrInterface::NotifieeConst const* runningNotifiee_ = nullptr;
   ActivityConfig config_;
};

// This thread's state machine.
ActivityStateMachine& actsm();
// actsm().runRound() and actsm().hasPending(), for the activity loop.
bool runDeferredNotifications();
bool deferredNotificationsPending();

}  // namespace Zel

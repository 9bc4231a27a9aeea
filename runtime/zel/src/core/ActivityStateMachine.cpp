#include <Zel/ActivityStateMachine.h>
#include <Zel/Exception.h>

#include <algorithm>
#include <utility>

namespace Zel {

ActivityStateMachine::~ActivityStateMachine() {
   // The thread ends: whoever still waits will not run here any more.
   for (Entry const& e : queue_) {
      if (e.notifiee) {
         e.notifiee->zelDeferredIn_ = nullptr;
         e.notifiee->zelDeferredSlot_ = 0;
      }
   }
}

std::size_t ActivityStateMachine::pendingNotifieeCount() const {
   return static_cast<std::size_t>(
       std::count_if(queue_.begin(), queue_.end(), [](Entry const& e) { return e.notifiee; }));
}

void ActivityStateMachine::zelDefer(PtrInterface::NotifieeConst* n, AttributeId id) {
   using N = PtrInterface::NotifieeConst;
   bool const all = id == N::allAttributesAttrId || id == N::allAttributesForcedAttrId;
   if (n->zelDeferredIn_ == this && n->zelDeferredSlot_) {
      std::vector<AttributeId>& ids = queue_[n->zelDeferredSlot_ - 1].ids;
      if (!all) {
         // The common case of a burst: the attribute, or all of them, is pending already.
         for (AttributeId x : ids) {
            if (x == id || x < 0) return;
         }
         if (ids.size() < maxPendingAttrs) {
            ids.push_back(id);
         } else {
            ids.assign(1, N::allAttributesAttrId);
         }
         return;
      }
      // The forced report covers the other; either covers every single attribute.
      if (ids.size() == 1 && ids[0] == N::allAttributesForcedAttrId) return;
      ids.assign(1, id);
      return;
   }
   if (n->zelDeferredIn_ && n->zelDeferredIn_ != this) {
      // Deferred on another thread's state machine before: it moves here.
      n->zelDeferredIn_->zelCancel(n);
   }
   n->zelDeferredIn_ = this;
   queue_.push_back({n, {id}});
   n->zelDeferredSlot_ = static_cast<U32>(queue_.size());
}

void ActivityStateMachine::zelCancel(PtrInterface::NotifieeConst* n) {
   if (n->zelDeferredSlot_) queue_[n->zelDeferredSlot_ - 1].notifiee = nullptr;
   if (n->zelDeferredRunning_) {
      for (Entry& e : running_) {
         if (e.notifiee == n) e.notifiee = nullptr;
      }
   }
   n->zelDeferredSlot_ = 0;
   n->zelDeferredRunning_ = false;
   n->zelDeferredIn_ = nullptr;
}

bool ActivityStateMachine::runRound() {
   // A handler that runs a round of its own would run its own notifiee again; it waits.
   if (!running_.empty() || queue_.empty()) return false;
   running_ = std::move(queue_);
   queue_.clear();
   for (Entry& e : running_) {
      if (!e.notifiee) continue;
      e.notifiee->zelDeferredSlot_ = 0;
      e.notifiee->zelDeferredRunning_ = true;
   }
   ++config_.round;
   bool ran = false;
   for (std::size_t i = 0; i < running_.size(); ++i) {
      PtrInterface::NotifieeConst* const raw = running_[i].notifiee;
      if (!raw) continue;
      // Counted for the run: a client may drop the last other reference while it is told.
      Ptr<PtrInterface::NotifieeConst> const n(raw);
      raw->zelDeferredRunning_ = false;
      if (!raw->zelDeferredSlot_) raw->zelDeferredIn_ = nullptr;
      running_[i].notifiee = nullptr;
      if (!n) continue;
      std::vector<AttributeId> const ids = std::move(running_[i].ids);
      runningNotifiee_ = n.ptr();
      for (AttributeId id : ids) {
         ran = true;
         delivering_ = n.ptr();
         n->pendingAttrIdIs(id);
         try {
            Expect expect(Exception::anyId);
            n->handleNotification(&config_);
         } catch (...) {
            // The report must not end the round for the notifiees after this one.
            try {
               n->onNotificationException(id);
            } catch (...) {
            }
         }
         delivering_ = nullptr;
      }
      runningNotifiee_ = nullptr;
   }
   running_.clear();
   return ran;
}

ActivityStateMachine& actsm() {
   thread_local ActivityStateMachine sm;
   return sm;
}

bool runDeferredNotifications() { return actsm().runRound(); }

bool deferredNotificationsPending() { return actsm().hasPending(); }

}  // namespace Zel

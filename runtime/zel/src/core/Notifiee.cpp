/*
 * Ties a notifiee to its notifier, by a count or through a weak anchor, and decides whether a
 * report is delivered at once or queued. Queued reports go to an ActivityStateMachine, whose
 * runRound later calls handleNotification.
 */
#include <Zel/ActivityStateMachine.h>
#include <Zel/Notifiee.h>

namespace Zel {

PtrInterface::NotifieeConst::NotifieeConst() { refBitIs(notificationActiveBit, true); }

PtrInterface::NotifieeConst::~NotifieeConst() {
   // The state machine's queue holds plain pointers, so this entry must be blanked before the
   // object goes.
   if (zelDeferredIn_) zelDeferredIn_->zelCancel(this);
   zelNotifierStore(nullptr);
}

PtrInterface const* PtrInterface::NotifieeConst::rawNotifier() const {
   if (notifierAnchor_ && !notifierAnchor_->target()) return nullptr;
   return notifier_;
}

void PtrInterface::NotifieeConst::zelNotifierStore(PtrInterface const* n) {
   PtrInterface const* old = rawNotifier();
   bool oldCounted = old && !isWeakReference_;
   // The new count is taken before the old one is dropped, so storing the same notifier again
   // cannot destroy it.
   if (n && !isWeakReference_) n->newRef();
   notifier_ = n;
   notifierAnchor_ = (n && isWeakReference_) ? n->zelWeakAnchor() : nullptr;
   if (oldCounted) old->deleteRef();
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& n) {
   zelNotifierStore(n.ptr());
}

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool b) {
   if (b == isWeakReference_) return;
   PtrInterface const* n = rawNotifier();
   isWeakReference_ = b;
   // The target is gone; leaving notifier_ set while the anchor is dropped would make rawNotifier
   // return a dangling pointer.
   if (!n) {
      notifier_ = nullptr;
      notifierAnchor_ = nullptr;
      return;
   }
   if (b) {
      // Take the anchor before giving the count back: that may destroy the notifier.
      notifierAnchor_ = n->zelWeakAnchor();
      n->deleteRef();
   } else {
      notifierAnchor_ = nullptr;
      n->newRef();
   }
}

void PtrInterface::NotifieeConst::onNotificationException(AttributeId) {}

// Returns true when the caller has nothing left to do, because the report was dropped or queued,
// and false when it must deliver now.
bool PtrInterface::NotifieeConst::zelOnAttribute(AttributeId id, U8* counter) {
   if (!hasNotificationActive() || zelMarkedForDeletion()) return true;
   if (!notificationDeferred_) return false;
   // A notifiee that waits already knows its state machine, which is this thread's.
   ActivityStateMachine& sm = zelDeferredSlot_ ? *zelDeferredIn_ : actsm();
   // While the state machine is delivering to this notifiee, the report passes through; otherwise
   // it would be queued again. The counter below stops at 255 rather than wrapping.
   if (sm.delivering() == this) return false;
   sm.zelDefer(this, id);
   if (counter && *counter != 0xff) ++*counter;
   return true;
}

void PtrInterface::NotifieeConst::allAttributesPendingIs(bool forced) {
   actsm().zelDefer(this, forced ? allAttributesForcedAttrId : allAttributesAttrId);
}

void PtrInterface::NotifieeConst::handleNotification(ActivityConfig*) { pendingAttrId_ = 0; }

void PtrInterface::NotifieeConst::redispatch(ActivityStateMachine& sm) const {
   sm.zelDeliveringIs(this);
}

// Deactivation remembers whether the notifiee was registered, so reactivation registers only one
// that was. Returns whether the state changed.
bool PtrInterface::NotifieeConst::zelNotificationActiveSwitch(bool b) {
   if (b == hasNotificationActive()) return false;
   refBitIs(notificationActiveBit, b);
   if (b) {
      if (zelFlag(registeredWhenDeactivatedBit)) isRegisteredNotifieeIs(true);
   } else {
      zelFlagIs(registeredWhenDeactivatedBit, isRegisteredNotifiee());
      isRegisteredNotifieeIs(false);
   }
   return true;
}

}  // namespace Zel

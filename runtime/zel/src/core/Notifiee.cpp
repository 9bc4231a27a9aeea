#include <Zel/Notifiee.h>

namespace Zel {

PtrInterface::NotifieeConst::NotifieeConst() { refBitIs(notificationActiveBit, true); }

PtrInterface::NotifieeConst::~NotifieeConst() { zelNotifierStore(nullptr); }

PtrInterface const* PtrInterface::NotifieeConst::rawNotifier() const {
   if (notifierAnchor_ && !notifierAnchor_->target()) return nullptr;
   return notifier_;
}

void PtrInterface::NotifieeConst::zelNotifierStore(PtrInterface const* n) {
   PtrInterface const* old = rawNotifier();
   bool oldCounted = old && !isWeakReference_;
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

}  // namespace Zel

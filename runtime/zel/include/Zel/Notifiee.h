// Zel::PtrInterface::NotifieeConst: the base of every observer of a runtime object.
//
// A notifiee watches one notifier. It holds the notifier counted, or uncounted once
// isWeakReferenceIs(true) has been called; a weak notifier reads as null from the moment its
// count reaches 0 (when it supports weak references, as entities do), so a notifiee that hears
// of its notifier's teardown cannot take a reference to it. The registered flag says whether
// the notifiee wants to be in its notifier's list of observers; the list itself belongs to the
// notifier's type, which overrides isRegisteredNotifieeIs() and notifierIs() to keep it. The flag
// is remembered while there is no notifier, so a later notifierIs() registers at once.
//
// The 29-bit flag set belongs to the notifiee's owner; notificationBitMask() is the part a caller
// may set, the rest is the state of stream adapters.
//
// Deferred notification: a notifiee may ask to hear of changes later, once per attribute and
// round, instead of inside every writer (notificationDeferredIs; ActivityStateMachine.h says
// when the rounds run). Its handlers ask zelOnAttribute() before they deliver, and the runtime
// calls handleNotification() for what it recorded.
#pragma once

#include <Zel/BitSet.h>
#include <Zel/Ptr.h>
#include <Zel/Types.h>

namespace Zel {

class ActivityStateMachine;
struct ActivityConfig;

class PtrInterface::NotifieeConst : public PtrInterface {
public:
   using Zel_BitSet = BitSet<29>;
   static constexpr std::uint32_t notificationBitMask() { return 0xfa8fffffu; }
   static constexpr int notificationEnabledBit = 26;

   Zel_BitSet zelFlags() const { return flags_; }
   void zelFlagsIs(Zel_BitSet f) { flags_ = f; }
   bool zelFlag(int pos) const { return flags_.bit(pos); }
   void zelFlagIs(int pos, bool v) { flags_.bitIs(pos, v); }

   // The notifier, or null (also when a weak notifier has been destroyed).
   PtrInterface const* rawNotifier() const;
   Ptr<PtrInterface const> notifier() const { return Ptr<PtrInterface const>(rawNotifier()); }
   virtual void notifierIs(Ptr<PtrInterface const> const& n);

   bool isWeakReference() const { return isWeakReference_; }
   void isWeakReferenceIs(bool b);

   bool isRegisteredNotifiee() const { return isRegistered_; }
   virtual void isRegisteredNotifieeIs(bool b) const { isRegistered_ = b; }

   virtual void hasNotificationActiveIs(bool b) { refBitIs(notificationActiveBit, b); }

   // The object that this notifiee reports to, when it is an adapter for another object (a
   // stream adapter, a generic interface); null for a plain observer.
   virtual NotifieeConst* zelRawReactor() const { return nullptr; }
   Ptr<NotifieeConst> zelReactor() const { return Ptr<NotifieeConst>(zelRawReactor()); }
   virtual bool isStreamAdapter() const { return false; }

   AttributeId pendingAttrId() const { return pendingAttrId_; }
   void pendingAttrIdIs(AttributeId id) { pendingAttrId_ = id; }

   // Callbacks of every notifier.
   virtual void onZeroReferences() {}
   // A callback of this notifiee for attribute `id` threw; the notifier caught it.
   virtual void onNotificationException(AttributeId id);

   // Deferred notification. The pending ids that stand for more than one attribute: any
   // attribute may have changed (too many to list), and every attribute is to be reported as
   // changed, collections as a whole (allAttributesPendingIs(true)).
   static constexpr AttributeId allAttributesAttrId = -1;
   static constexpr AttributeId allAttributesForcedAttrId = -2;
   // Flag bit that remembers, while notification is inactive, whether the notifiee was
   // registered when it was deactivated (zelNotificationActiveSwitch).
   static constexpr int registeredWhenDeactivatedBit = 19;

   bool notificationDeferred() const { return notificationDeferred_; }
   // What is pending when deferral ends still runs in the next round.
   void notificationDeferredIs(bool b) { notificationDeferred_ = b; }
   // Asked by a handler before it delivers a change of attribute `id`. False: deliver now. True:
   // do not; either the change was recorded for the next round (and `counter`, when given,
   // counts it, stopping at 255), or the notifiee's notification is inactive or it is marked
   // for deletion, and the change is not for it.
   bool zelOnAttribute(AttributeId id, U8* counter);
   // Asks for a deferred run that reports every attribute (allAttributesAttrId, or with
   // `forced` allAttributesForcedAttrId), whatever was recorded before.
   void allAttributesPendingIs(bool forced);
   // Runs the deferred notification of pendingAttrId(). The runtime's version only clears it.
   virtual void handleNotification(ActivityConfig* config);
   // Called between the steps of a run that delivers several attributes: the handlers that
   // follow deliver again, whatever ran in between.
   void redispatch(ActivityStateMachine& sm) const;

   // The notification-active protocol of adapters: sets the notification-active state; on
   // deactivation remembers the registered flag in registeredWhenDeactivatedBit and
   // unregisters, on activation registers again if it was registered. Whether the state changed.
   bool zelNotificationActiveSwitch(bool b);

protected:
   NotifieeConst();
   ~NotifieeConst() override;

   // Stores `n` without any list bookkeeping: counted, or uncounted when weak.
   void zelNotifierStore(PtrInterface const* n);

private:
   friend class ActivityStateMachine;
   PtrInterface const* notifier_ = nullptr;
   Ptr<WeakAnchor> notifierAnchor_;
   Zel_BitSet flags_;
   AttributeId pendingAttrId_ = 0;
   bool isWeakReference_ = false;
   mutable bool isRegistered_ = false;
   bool notificationDeferred_ = false;
   // Where the notifiee waits: its state machine, its place in the queue (1-based, 0: not
   // queued) and whether a round that is running still has it to do.
   bool zelDeferredRunning_ = false;
   U32 zelDeferredSlot_ = 0;
   ActivityStateMachine* zelDeferredIn_ = nullptr;
};

class PtrInterface::Notifiee : public PtrInterface::NotifieeConst {
protected:
   Notifiee() = default;
};

}  // namespace Zel

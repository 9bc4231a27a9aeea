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
#pragma once

#include <Zel/BitSet.h>
#include <Zel/Ptr.h>
#include <Zel/Types.h>

namespace Zel {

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

protected:
   NotifieeConst();
   ~NotifieeConst() override;

   // Stores `n` without any list bookkeeping: counted, or uncounted when weak.
   void zelNotifierStore(PtrInterface const* n);

private:
   PtrInterface const* notifier_ = nullptr;
   Ptr<WeakAnchor> notifierAnchor_;
   Zel_BitSet flags_;
   AttributeId pendingAttrId_ = 0;
   bool isWeakReference_ = false;
   mutable bool isRegistered_ = false;
};

class PtrInterface::Notifiee : public PtrInterface::NotifieeConst {
protected:
   Notifiee() = default;
};

}  // namespace Zel

// GeneralStatus::NotifieeConst: the observer of a status entity.
//
// Override the callbacks of the changes you care about; every default does nothing. Attach with
// notifierIs(status) and register with isRegisteredNotifieeIs(true), in either order: the
// registered flag is remembered while there is no notifier. A notifiee holds its notifier counted
// unless isWeakReferenceIs(true) is called; a weak notifier reads as null once it is destroyed.
// Notifiees are runtime objects: create them with new and hold them in a Zel::Ptr; one that
// nobody holds any more is dropped from a change that is being announced.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Zel/Entity.h>

namespace Hostwatch {

class GeneralStatus::NotifieeConst : public Zel::Entity::NotifieeConst {
public:
   // The observed status, or null.
   GeneralStatus const* rawNotifier() const {
      return static_cast<GeneralStatus const*>(Zel::Entity::NotifieeConst::rawNotifier());
   }
   Zel::Ptr<GeneralStatus const> notifier() const {
      return Zel::Ptr<GeneralStatus const>(rawNotifier());
   }

   // A notifier that is not a status entity counts as none.
   void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) override;
   void isRegisteredNotifieeIs(bool b) const override;
   Zel::Name name() const override;

   virtual void onVersion() {}
   virtual void onIsNondestructing() {}
#define HOSTWATCH_CALLBACK(name, Name, id, width, inc, bit) \
   virtual void on##Name() {}
   HOSTWATCH_COUNTER_ATTRS(HOSTWATCH_CALLBACK)
#undef HOSTWATCH_CALLBACK
   virtual void onMacEventLog(Zel::U32 key) { (void)key; }
   virtual void onMacEventLogzelImmediate() {}
   virtual void onMacEventLog() {}
   virtual void onLogFirst() {}
   virtual void onLogLast() {}

   // State kept for deferred notification by generic interfaces; leave it alone.
   Zel::U32 pendingMacEventLogKey() const { return pendingMacEventLogKey_; }
   void pendingMacEventLogKeyIs(Zel::U32 k) { pendingMacEventLogKey_ = k; }
   Zel::U8 pendingMacEventLogCount() const { return pendingMacEventLogCount_; }
   void pendingMacEventLogCountIs(Zel::U8 c) { pendingMacEventLogCount_ = c; }

protected:
   NotifieeConst();
   ~NotifieeConst() override;
   void zelOnTeardown() const override;

private:
   friend class GeneralStatus;
   Zel::U32 pendingMacEventLogKey_ = 0;
   Zel::U8 pendingMacEventLogCount_ = 0;
   NotifieeConst* zelNext_ = nullptr;
   // The status whose list this notifiee is in, or null. Kept apart from the notifier, which a
   // weak notifiee no longer sees once its count has reached 0 while the list is still in use.
   GeneralStatus const* zelListedIn_ = nullptr;
};

class GeneralStatus::Notifiee : public GeneralStatus::NotifieeConst {
public:
   GeneralStatus* rawNotifier() const {
      return const_cast<GeneralStatus*>(NotifieeConst::rawNotifier());
   }
   Zel::Ptr<GeneralStatus> notifier() const { return Zel::Ptr<GeneralStatus>(rawNotifier()); }

protected:
   Notifiee() = default;
};

inline GeneralStatus::NotifieeConst* GeneralStatus::nextNotifiee(NotifieeConst const* n) {
   return n->zelNext_;
}

}  // namespace Hostwatch

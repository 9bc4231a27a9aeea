// The part that the four GenericIf_Adapter_ classes share: the notifiee that a status entity's
// generic interface registers on the entity, and that hands every typed callback to it.
//
// An adapter holds its generic interface by a raw back pointer, which the generic interface
// clears when it goes, and takes a count of it for the length of each callback, so a client
// that drops its last reference while it is told does not pull the generic interface from under
// the call. It is not a stream adapter, so it stands behind them in the entity's list. Its
// notification-active state follows its generic interface's and the other way round; while it
// is marked for deletion its notification is suspended.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GeneralStatusAttrs.h>
#include <Zel/GenericIf.h>
#include <Zel/Ptr.h>
#include <Zel/Types.h>

namespace Hostwatch {

// What a generic interface needs of its adapter whatever the adapter's notifiee type.
class GenericIfAdapterLink {
public:
   // Clears the adapter's notifier and its back pointer.
   virtual void zelGenericIfDetach() = 0;

protected:
   ~GenericIfAdapterLink() = default;
};

template <class NotifieeBase, class Gi>
class GenericIfAdapterOf : public NotifieeBase, public GenericIfAdapterLink {
public:
   explicit GenericIfAdapterOf(Gi* gi) : gi_(gi) {}

   Gi* genericIf() const { return gi_; }
   void zelGenericIfDetach() override {
      gi_ = nullptr;
      this->notifierIs(nullptr);
   }

#define HOSTWATCH_GENERIC_FORWARD(name, Name, id, width, inc, bit) \
   void on##Name() override {                                      \
      if (Zel::Ptr<Gi> const g = hold()) g->on##Name();            \
   }
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_GENERIC_FORWARD)
#undef HOSTWATCH_GENERIC_FORWARD
   void onIsNondestructing() override {
      if (Zel::Ptr<Gi> const g = hold()) g->onIsNondestructing();
   }
   void onMacEventLog(Zel::U32 key) override {
      if (Zel::Ptr<Gi> const g = hold()) g->onMacEventLog(key);
   }
   void onMacEventLog() override {
      if (Zel::Ptr<Gi> const g = hold()) g->onAttribute(GeneralStatus::macEventLogAttrId);
   }
   void onNotificationException(Zel::AttributeId id) override {
      if (Zel::Ptr<Gi> const g = hold()) g->Zel::GenericIf::onNotificationException(id);
   }
   void onZeroReferences() override {
      if (Zel::Ptr<Gi> const g = hold()) g->Zel::GenericIf::onZeroReferences();
      hasNotificationActiveIs(false);
   }

   void hasNotificationActiveIs(bool b) override {
      if (!this->zelNotificationActiveSwitch(b)) return;
      if (gi_ && !this->zelMarkedForDeletion()) gi_->hasNotificationActiveIs(b);
   }
   void zelMarkedForDeletionIs(bool b) const override {
      if (b == this->zelMarkedForDeletion()) return;
      NotifieeBase::zelMarkedForDeletionIs(b);
      const_cast<GenericIfAdapterOf*>(this)->hasNotificationActiveIs(!b);
   }
   Zel::PtrInterface::NotifieeConst* zelRawReactor() const override { return gi_; }

protected:
   ~GenericIfAdapterOf() override = default;
   Zel::Ptr<Gi> hold() const { return Zel::Ptr<Gi>(gi_); }

private:
   Gi* gi_;
};

}  // namespace Hostwatch

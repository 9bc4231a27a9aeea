// The generic interfaces of the five types: GeneralStatus::GenericIf_, Status::GenericIf_,
// FdbStatus::GenericIf_, IntfStatus::GenericIf_ and MacEvent::GenericIf_.
//
// A tool gets one from a type descriptor (genericIf_ for an entity, genericIf for a MacEvent
// value, genericIfFromStrep from a text form) and works through the runtime's Zel::GenericIf:
// attributes by name and id, attribute operations, iterators, text forms. A generic interface of
// an entity registers an adapter (GenericIf_Adapter_) on the entity that hands it every change;
// it tells its clients of each one at once with onAttribute, or, once notificationDeferredIs(true)
// is set, in the next round of deferred notification: once per scalar attribute, and once per
// collection burst (with the member's key when exactly one member changed, without when several
// did). Changes of isNondestructing are never reported to clients.
//
// The rules: writes go through the entity's public writers, so observers and stream adapters see
// them like any other change, and a read-only copy refuses them. Every failure leaves the entity
// as it was, and a failed collection write creates no member. A generic interface of a null
// entity (made from a null or foreign pointer) raises GenericIfException::nullEntity on use.
#pragma once

#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GenericIfAdapter.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/MacEvent.h>
#include <Hostwatch/Status.h>
#include <Zel/ActivityStateMachine.h>
#include <Zel/GenericIfEntity.h>

namespace Hostwatch {

class GeneralStatus::GenericIf_ : public Zel::GenericIfEntity {
public:
   class GenericIf_Adapter_;

   GenericIf_(GeneralStatus* entity, bool isConst);

   // The wrapped status, or null.
   GeneralStatus* entity() const {
      return static_cast<GeneralStatus*>(Zel::GenericIfEntity::entity());
   }
   // The adapter registered on the entity, which keeps the pending keys and counts.
   GeneralStatus::NotifieeConst* registeredAdapter() const { return adapter_.ptr(); }

   // Typed handlers, one per attribute, called by the adapter.
#define HOSTWATCH_GENERIC_HANDLER(name, Name, id, width, inc, bit) virtual void on##Name();
   HOSTWATCH_SCALAR_ATTRS(HOSTWATCH_GENERIC_HANDLER)
#undef HOSTWATCH_GENERIC_HANDLER
   virtual void onIsNondestructing();
   virtual void onMacEventLog(Zel::U32 key);

   void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) override;
   void hasNotificationActiveIs(bool b) override;
   void zelMarkedForDeletionIs(bool b) const override;
   void handleNotification(Zel::ActivityConfig* config) override;

   Zel::ZelType* type() const override;
   void* valuePtr(Zel::ZelType const* t) const override;
   Zel::AttributeId attributeId(Zel::String8 const& name) const override;
   Zel::Ptr<Zel::GenericIf> attributeOp(AttributeOp const& op,
                                        Zel::Ptr<Zel::GenericIf const> const& index,
                                        Zel::Ptr<Zel::GenericIf> const& value) override;
   Zel::Ptr<Zel::GenericIf> clone() const override;

   AttributeIterator attributeIteratorConst(Zel::AttributeId id) const override;
   AttributeIterator attributeIteratorKeyConst(
       Zel::AttributeId id, Zel::Ptr<Zel::GenericIf const> const& key) const override;
   Zel::Ptr<Zel::GenericIf> attributeIterator_iterObj(AttributeIterator const& it) override;
   using Zel::GenericIf::attributeIterator_iterObj;
   void attributeIterator_iterInc(AttributeIterator& it) const override;
   Zel::Ptr<Zel::GenericIf> attributeIterator_iterKey(AttributeIterator const& it) const override;
   void* attributeIterator_iterClone(AttributeIterator const& it) const override;
   bool attributeIterator_nonNull(AttributeIterator const& it) const override;
   void attributeIterator_iterDel(AttributeIterator& it) const override;

protected:
   struct NoAdapter {};
   // For the derived types, which make the adapter of their own type (zelAdapterMake).
   GenericIf_(GeneralStatus* entity, bool isConst, NoAdapter);
   ~GenericIf_() override;

   template <class Adapter, class Self>
   void zelAdapterMake(Self* self);
   // The entity, or the null-entity error.
   GeneralStatus& status() const;

   // The deferred run of one pending id, for the type's attributes and the ids that stand for
   // all of them (handleNotification calls it for an active interface of an entity).
   virtual void zelRunDeferred(Zel::AttributeId id, Zel::ActivityStateMachine& sm,
                               Zel::ActivityConfig* config);
   // Runs the typed handler of a scalar attribute (or isNondestructing); false for other ids.
   bool zelRunTypedHandler(Zel::AttributeId id);
   void zelCoalesceMacEventLog(bool forced);
   // Drops the pending counts of an inactive generic interface.
   virtual void zelDropPending();

   // Delivers or defers one change of a member: `count` and `keyIs` are the adapter's pending
   // count and key of collection `id`.
   template <class Key, class Adapter>
   void zelOnMember(Zel::AttributeId id, Key const& key, Zel::ZelType* keyType, Adapter& a,
                    Zel::U8 (Adapter::*count)() const, void (Adapter::*countIs)(Zel::U8),
                    void (Adapter::*keyIs)(Key));
   // The deferred end of a collection burst: one collection callback for two or more changes
   // (or when forced), the typed handler with the key for exactly one.
   template <class Key, class Adapter, class Self>
   void zelCoalesce(Zel::AttributeId id, bool forced, Adapter& a, Zel::U8 (Adapter::*count)() const,
                    void (Adapter::*countIs)(Zel::U8), Key (Adapter::*key)() const,
                    void (Self::*handler)(Key));

private:
   void zelOnScalar(Zel::AttributeId id);

   Zel::Ptr<GeneralStatus::NotifieeConst> adapter_;
   GenericIfAdapterLink* adapterLink_ = nullptr;
};

class GeneralStatus::GenericIf_::GenericIf_Adapter_
    : public GenericIfAdapterOf<GeneralStatus::Notifiee, GeneralStatus::GenericIf_> {
public:
   using GenericIfAdapterOf::GenericIfAdapterOf;
};

// The generic interface of a child status: its key (attribute 386) besides GeneralStatus's.
template <class Child>
class KeyedStatusGenericIf : public GeneralStatus::GenericIf_ {
public:
   Child* entity() const { return static_cast<Child*>(GeneralStatus::GenericIf_::entity()); }
   Zel::ZelType* type() const override { return Child::_fwkType(); }
   void* valuePtr(Zel::ZelType const* t) const override;
   Zel::AttributeId attributeId(Zel::String8 const& name) const override;
   Zel::Ptr<Zel::GenericIf> attributeOp(AttributeOp const& op,
                                        Zel::Ptr<Zel::GenericIf const> const& index,
                                        Zel::Ptr<Zel::GenericIf> const& value) override;

protected:
   KeyedStatusGenericIf(Child* entity, bool isConst)
       : GeneralStatus::GenericIf_(entity, isConst, NoAdapter()) {}
};

class FdbStatus::GenericIf_ : public KeyedStatusGenericIf<FdbStatus> {
public:
   class GenericIf_Adapter_;
   GenericIf_(FdbStatus* entity, bool isConst);
   Zel::Ptr<Zel::GenericIf> clone() const override;

protected:
   ~GenericIf_() override;
};

class FdbStatus::GenericIf_::GenericIf_Adapter_
    : public GenericIfAdapterOf<FdbStatus::Notifiee, FdbStatus::GenericIf_> {
public:
   using GenericIfAdapterOf::GenericIfAdapterOf;
};

class IntfStatus::GenericIf_ : public KeyedStatusGenericIf<IntfStatus> {
public:
   class GenericIf_Adapter_;
   GenericIf_(IntfStatus* entity, bool isConst);
   Zel::Ptr<Zel::GenericIf> clone() const override;

protected:
   ~GenericIf_() override;
};

class IntfStatus::GenericIf_::GenericIf_Adapter_
    : public GenericIfAdapterOf<IntfStatus::Notifiee, IntfStatus::GenericIf_> {
public:
   using GenericIfAdapterOf::GenericIfAdapterOf;
};

class Status::GenericIf_ : public GeneralStatus::GenericIf_ {
public:
   class GenericIf_Adapter_;

   GenericIf_(Status* entity, bool isConst);

   Status* entity() const { return static_cast<Status*>(GeneralStatus::GenericIf_::entity()); }
   Status::NotifieeConst* registeredAdapter() const {
      return static_cast<Status::NotifieeConst*>(GeneralStatus::GenericIf_::registeredAdapter());
   }

   virtual void onIntfStatus(Linkos::IntfId key);
   virtual void onFdbStatus(Bridging::Fid key);

   Zel::ZelType* type() const override { return Status::_fwkType(); }
   void* valuePtr(Zel::ZelType const* t) const override;
   Zel::AttributeId attributeId(Zel::String8 const& name) const override;
   Zel::Ptr<Zel::GenericIf> attributeOp(AttributeOp const& op,
                                        Zel::Ptr<Zel::GenericIf const> const& index,
                                        Zel::Ptr<Zel::GenericIf> const& value) override;
   Zel::Ptr<Zel::GenericIf> clone() const override;

   AttributeIterator attributeIteratorConst(Zel::AttributeId id) const override;
   AttributeIterator attributeIteratorKeyConst(
       Zel::AttributeId id, Zel::Ptr<Zel::GenericIf const> const& key) const override;
   Zel::Ptr<Zel::GenericIf> attributeIterator_iterObj(AttributeIterator const& it) override;
   using Zel::GenericIf::attributeIterator_iterObj;
   void attributeIterator_iterInc(AttributeIterator& it) const override;
   Zel::Ptr<Zel::GenericIf> attributeIterator_iterKey(AttributeIterator const& it) const override;
   void* attributeIterator_iterClone(AttributeIterator const& it) const override;
   bool attributeIterator_nonNull(AttributeIterator const& it) const override;
   void attributeIterator_iterDel(AttributeIterator& it) const override;

protected:
   ~GenericIf_() override;
   void zelRunDeferred(Zel::AttributeId id, Zel::ActivityStateMachine& sm,
                       Zel::ActivityConfig* config) override;
   void zelDropPending() override;

private:
   void zelCoalesceIntfStatus(bool forced);
   void zelCoalesceFdbStatus(bool forced);
};

class Status::GenericIf_::GenericIf_Adapter_
    : public GenericIfAdapterOf<Status::Notifiee, Status::GenericIf_> {
public:
   using GenericIfAdapterOf::GenericIfAdapterOf;
   void onIntfStatus(Linkos::IntfId key) override {
      if (Zel::Ptr<Status::GenericIf_> const g = hold()) g->onIntfStatus(key);
   }
   void onIntfStatus() override {
      if (Zel::Ptr<Status::GenericIf_> const g = hold()) g->onAttribute(Status::intfStatusAttrId);
   }
   void onFdbStatus(Bridging::Fid key) override {
      if (Zel::Ptr<Status::GenericIf_> const g = hold()) g->onFdbStatus(key);
   }
   void onFdbStatus() override {
      if (Zel::Ptr<Status::GenericIf_> const g = hold()) g->onAttribute(Status::fdbStatusAttrId);
   }
};

// A MacEvent value: its seven fields (ids 2 to 8) and the operators ==, != and ! on id 0.
class MacEvent::GenericIf_ : public Zel::GenericIf {
public:
   GenericIf_(MacEvent const& value, bool isConst) : Zel::GenericIf(isConst), value_(value) {}

   MacEvent const& value() const { return value_; }

   Zel::ZelType* type() const override { return MacEvent::_fwkType(); }
   void* valuePtr(Zel::ZelType const* t) const override;
   Zel::AttributeId attributeId(Zel::String8 const& name) const override;
   Zel::Ptr<Zel::GenericIf> attributeOp(AttributeOp const& op,
                                        Zel::Ptr<Zel::GenericIf const> const& index,
                                        Zel::Ptr<Zel::GenericIf> const& value) override;
   Zel::String8 strRep() const override { return valueToStrep(value_); }
   Zel::Ptr<Zel::GenericIf> clone() const override;

protected:
   ~GenericIf_() override;

private:
   MacEvent value_;
};

}  // namespace Hostwatch

// Hostwatch::IntfStatus: the statistics of one interface, keyed by its interface id.
//
// A child of Status, held in its intfStatus collection, or a detached entity made by
// intfStatusFactory(). Its key never changes and its name is empty.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>

namespace Hostwatch {

// Extends GeneralStatus with a fixed interface id and the hooks that let a hash map hold it
// intrusively: MapTraits hashes and compares that id, and the chain link lives in the entity
// itself. Notifiee narrows the inherited notifier back to this type, so a handler can reach the
// id.
class IntfStatus : public GeneralStatus {
public:
   class _Type;
   class NotifieeConst;
   class Notifiee;
   class ZelNboAttrLogSa;
   class GenericIf_;  // GenericIf.h
   // Status::intfStatusAttrId is 386 too, so an id identifies an attribute only together with its
   // type.
   static constexpr Zel::AttributeId intfIdAttrId = 386;

   explicit IntfStatus(Linkos::IntfId intfId);

   Linkos::IntfId intfId() const { return intfId_; }
   IntfStatus* fwkHmNext() const { return fwkHmNext_.get(); }

   Zel::ZelType* fwkType() const override;
   static Zel::ZelType* _fwkType();
   Zel::String8 keyString() const override;
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(
       Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
       Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) override;

   struct MapTraits {
      using Member = IntfStatus;
      using Key = Linkos::IntfId;
      static Zel::U32 hash(Linkos::IntfId const& k) { return k.hash(); }
      static bool keyEquals(Linkos::IntfId const& a, Linkos::IntfId const& b) { return a == b; }
      static bool keyLessThan(Linkos::IntfId const& a, Linkos::IntfId const& b) { return a < b; }
      static Linkos::IntfId const& key(IntfStatus const& m) { return m.intfId_; }
      // One link per entity means it can sit in only one map built on these traits at a time.
      static Zel::HashMapLink<IntfStatus>& link(IntfStatus& m) { return m.fwkHmNext_; }
   };

protected:
   ~IntfStatus() override;

private:
   // Lookups hash this field, so changing it while the entity is in a map could make them miss it.
   Linkos::IntfId intfId_;
   Zel::HashMapLink<IntfStatus> fwkHmNext_;
};

Zel::Ptr<IntfStatus> intfStatusFactory(Linkos::IntfId intfId);

class IntfStatus::NotifieeConst : public GeneralStatus::NotifieeConst {
protected:
   NotifieeConst() = default;
};

class IntfStatus::Notifiee : public IntfStatus::NotifieeConst {
public:
   // The dynamic_cast gives null when the notifier is null or another kind of GeneralStatus, so
   // test the result before using it.
   IntfStatus* rawNotifier() const {
      return dynamic_cast<IntfStatus*>(const_cast<GeneralStatus*>(NotifieeConst::rawNotifier()));
   }
   Zel::Ptr<IntfStatus> notifier() const { return Zel::Ptr<IntfStatus>(rawNotifier()); }

protected:
   Notifiee() = default;
};

}  // namespace Hostwatch

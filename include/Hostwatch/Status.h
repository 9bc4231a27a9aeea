// Hostwatch::Status: the root of a published status tree.
//
// A GeneralStatus for the whole switch, with one IntfStatus per interface (intfStatus, id 386)
// and one FdbStatus per forwarding database (fdbStatus, id 387). The root owns its children
// through the two maps; a child's parent is the root while it is in a map and none otherwise.
// Creating a child by key announces it once; deleting announces it again, after the child has
// left the map. Only notifiees that are Status::NotifieeConst hear about the children.
// Destroying a Status deletes its interface children and then its fid children, announcing each.
#pragma once

#include <Hostwatch/CollectionIterator.h>
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Hostwatch/IntfStatus.h>

namespace Hostwatch {

class Status : public GeneralStatus {
public:
   class _Type;
   class NotifieeConst;
   class Notifiee;
   class ZelNboAttrLogSa;
   class GenericIf_;  // GenericIf.h

   static constexpr Zel::AttributeId intfStatusAttrId = 386;
   static constexpr Zel::AttributeId fdbStatusAttrId = 387;

   using IntfStatusMap = Zel::HashMap<IntfStatus::MapTraits>;
   using FdbStatusMap = Zel::HashMap<FdbStatus::MapTraits>;
   using IntfStatusIterator = CollectionIterator<IntfStatusMap, Zel::Ptr<Status>>;
   using IntfStatusIteratorConst = CollectionIterator<IntfStatusMap, Status const*>;
   using FdbStatusIterator = CollectionIterator<FdbStatusMap, Zel::Ptr<Status>>;
   using FdbStatusIteratorConst = CollectionIterator<FdbStatusMap, Status const*>;

   explicit Status(Zel::Name name);

   Zel::ZelType* fwkType() const override;
   static Zel::ZelType* _fwkType();
   Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(
       Zel::PtrInterface::NotifieeConst::Zel_BitSet bits, unsigned int n,
       Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* entry) override;
   // The children of a copy are the peer's as much as the root: their pins go with it.
   void zelPeerPinsDel() override;

   // Per-interface children.
   Zel::Ptr<IntfStatus> intfStatusIs(Linkos::IntfId intfId);
   Zel::Ptr<IntfStatus> newIntfStatus(Linkos::IntfId intfId);
   Zel::Ptr<IntfStatus> intfStatusDel(Linkos::IntfId intfId);
   Zel::Ptr<IntfStatus> intfStatusDel(IntfStatusIterator& it);
   void intfStatusDelAll();
   void intfStatusNotify(Linkos::IntfId intfId);
   Zel::Ptr<IntfStatus> intfStatus(Linkos::IntfId intfId) const;
   Zel::U32 intfStatusSize() const { return intfStatus_.count(); }
   Zel::U32 intfStatusModCount() const { return intfStatus_.modCount(); }
   IntfStatusIterator intfStatusIterator();
   IntfStatusIterator intfStatusIterator(Linkos::IntfId intfId);
   IntfStatusIteratorConst intfStatusIteratorConst() const;

   // Per-fid children.
   Zel::Ptr<FdbStatus> fdbStatusIs(Bridging::Fid fid);
   Zel::Ptr<FdbStatus> newFdbStatus(Bridging::Fid fid);
   Zel::Ptr<FdbStatus> fdbStatusDel(Bridging::Fid fid);
   Zel::Ptr<FdbStatus> fdbStatusDel(FdbStatusIterator& it);
   void fdbStatusDelAll();
   void fdbStatusNotify(Bridging::Fid fid);
   Zel::Ptr<FdbStatus> fdbStatus(Bridging::Fid fid) const;
   Zel::U32 fdbStatusSize() const { return fdbStatus_.count(); }
   Zel::U32 fdbStatusModCount() const { return fdbStatus_.modCount(); }
   FdbStatusIterator fdbStatusIterator();
   FdbStatusIterator fdbStatusIterator(Bridging::Fid fid);
   FdbStatusIteratorConst fdbStatusIteratorConst() const;

protected:
   ~Status() override;

private:
   template <class Map>
   Zel::Ptr<typename Map::Member> newChild(Map& map, typename Map::Key const& key,
                                           Zel::AttributeId id);
   template <class Map>
   Zel::Ptr<typename Map::Member> deleteChild(Map& map, typename Map::Member* child,
                                              void (Status::*notify)(typename Map::Key));

   IntfStatusMap intfStatus_;
   FdbStatusMap fdbStatus_;
};

Zel::Ptr<Status> statusFactory(Zel::Name name);

class Status::NotifieeConst : public GeneralStatus::NotifieeConst {
public:
   Status const* rawNotifier() const {
      return dynamic_cast<Status const*>(GeneralStatus::NotifieeConst::rawNotifier());
   }
   Zel::Ptr<Status const> notifier() const { return Zel::Ptr<Status const>(rawNotifier()); }

   virtual void onIntfStatus(Linkos::IntfId key) { (void)key; }
   virtual void onIntfStatuszelImmediate() {}
   virtual void onIntfStatus() {}
   virtual void onFdbStatus(Bridging::Fid key) { (void)key; }
   virtual void onFdbStatuszelImmediate() {}
   virtual void onFdbStatus() {}

   // State kept for deferred notification by generic interfaces; leave it alone.
   Linkos::IntfId pendingIntfStatusKey() const { return pendingIntfStatusKey_; }
   void pendingIntfStatusKeyIs(Linkos::IntfId k) { pendingIntfStatusKey_ = k; }
   Zel::U8 pendingIntfStatusCount() const { return pendingIntfStatusCount_; }
   void pendingIntfStatusCountIs(Zel::U8 c) { pendingIntfStatusCount_ = c; }
   Bridging::Fid pendingFdbStatusKey() const { return pendingFdbStatusKey_; }
   void pendingFdbStatusKeyIs(Bridging::Fid k) { pendingFdbStatusKey_ = k; }
   Zel::U8 pendingFdbStatusCount() const { return pendingFdbStatusCount_; }
   void pendingFdbStatusCountIs(Zel::U8 c) { pendingFdbStatusCount_ = c; }

protected:
   NotifieeConst() = default;

private:
   Linkos::IntfId pendingIntfStatusKey_;
   Zel::U8 pendingIntfStatusCount_ = 0;
   Bridging::Fid pendingFdbStatusKey_;
   Zel::U8 pendingFdbStatusCount_ = 0;
};

class Status::Notifiee : public Status::NotifieeConst {
public:
   Status* rawNotifier() const { return const_cast<Status*>(NotifieeConst::rawNotifier()); }
   Zel::Ptr<Status> notifier() const { return Zel::Ptr<Status>(rawNotifier()); }

protected:
   Notifiee() = default;
};

}  // namespace Hostwatch

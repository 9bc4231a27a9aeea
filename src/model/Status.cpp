#include <Hostwatch/Status.h>

#include "model/Dispatch.h"

#include <Zel/ZelType.h>

namespace Hostwatch {

Status::Status(Zel::Name name) : GeneralStatus(std::move(name)) {}

Status::~Status() {
   intfStatusDelAll();
   fdbStatusDelAll();
}

Zel::Ptr<Status> statusFactory(Zel::Name name) {
   return Zel::Ptr<Status>(new Status(std::move(name)));
}

Zel::ZelType* Status::fwkType() const { return _fwkType(); }

Zel::String8 Status::attributeString(Zel::AttributeId id) const {
   switch (id) {
      case intfStatusAttrId:
         return "intfStatus";
      case fdbStatusAttrId:
         return "fdbStatus";
      default:
         return GeneralStatus::attributeString(id);
   }
}

template <class Map>
Zel::Ptr<typename Map::Member> Status::newChild(Map& map, typename Map::Key const& key,
                                                Zel::AttributeId id) {
   using Child = typename Map::Member;
   Zel::Ptr<Child> child(new Child(key));
   child->parentAttrIdIs(id);
   map.insert(child.ptr());
   child->parentIs(Zel::Ptr<Zel::Entity>(this));
   return child;
}

template <class Map>
Zel::Ptr<typename Map::Member> Status::deleteChild(Map& map, typename Map::Member* child,
                                                   void (Status::*notify)(typename Map::Key)) {
   if (!child || !map.holds(child)) return nullptr;
   Zel::Ptr<typename Map::Member> removed = map.remove(child);
   removed->parentIs(nullptr);
   (this->*notify)(Map::keyOf(*removed));
   return removed;
}

// Each collection runs the dispatch with its own callback, heard only by Status notifiees.
template <class Key>
static auto childCallback(void (Status::NotifieeConst::*callback)(Key), Key key) {
   return [callback, key](GeneralStatus::NotifieeConst& n) {
      if (auto* s = dynamic_cast<Status::NotifieeConst*>(&n)) (s->*callback)(key);
   };
}

Zel::Ptr<IntfStatus> Status::newIntfStatus(Linkos::IntfId intfId) {
   return newChild(intfStatus_, intfId, intfStatusAttrId);
}

Zel::Ptr<IntfStatus> Status::intfStatusIs(Linkos::IntfId intfId) {
   if (IntfStatus* c = intfStatus_.find(intfId)) return Zel::Ptr<IntfStatus>(c);
   Zel::Ptr<IntfStatus> child = newIntfStatus(intfId);
   intfStatusNotify(intfId);
   return child;
}

Zel::Ptr<IntfStatus> Status::intfStatusDel(Linkos::IntfId intfId) {
   return deleteChild(intfStatus_, intfStatus_.find(intfId), &Status::intfStatusNotify);
}

Zel::Ptr<IntfStatus> Status::intfStatusDel(IntfStatusIterator& it) {
   return deleteChild(intfStatus_, it.member(), &Status::intfStatusNotify);
}

void Status::intfStatusDelAll() {
   for (IntfStatusIterator it = intfStatusIterator(); !it.done(); ++it) intfStatusDel(it);
}

void Status::intfStatusNotify(Linkos::IntfId intfId) {
   void (NotifieeConst::*callback)(Linkos::IntfId) = &NotifieeConst::onIntfStatus;
   if (notifieeCount()) zelDispatch(intfStatusAttrId, childCallback(callback, intfId));
}

Zel::Ptr<IntfStatus> Status::intfStatus(Linkos::IntfId intfId) const {
   return Zel::Ptr<IntfStatus>(intfStatus_.find(intfId));
}

Status::IntfStatusIterator Status::intfStatusIterator() {
   return IntfStatusIterator(Zel::Ptr<Status>(this), intfStatus_, intfStatus_.first());
}

Status::IntfStatusIterator Status::intfStatusIterator(Linkos::IntfId intfId) {
   return IntfStatusIterator(Zel::Ptr<Status>(this), intfStatus_,
                             intfStatus_.firstAfter(intfId, true));
}

Status::IntfStatusIteratorConst Status::intfStatusIteratorConst() const {
   return IntfStatusIteratorConst(this, intfStatus_, intfStatus_.first());
}

Zel::Ptr<FdbStatus> Status::newFdbStatus(Bridging::Fid fid) {
   return newChild(fdbStatus_, fid, fdbStatusAttrId);
}

Zel::Ptr<FdbStatus> Status::fdbStatusIs(Bridging::Fid fid) {
   if (FdbStatus* c = fdbStatus_.find(fid)) return Zel::Ptr<FdbStatus>(c);
   Zel::Ptr<FdbStatus> child = newFdbStatus(fid);
   fdbStatusNotify(fid);
   return child;
}

Zel::Ptr<FdbStatus> Status::fdbStatusDel(Bridging::Fid fid) {
   return deleteChild(fdbStatus_, fdbStatus_.find(fid), &Status::fdbStatusNotify);
}

Zel::Ptr<FdbStatus> Status::fdbStatusDel(FdbStatusIterator& it) {
   return deleteChild(fdbStatus_, it.member(), &Status::fdbStatusNotify);
}

void Status::fdbStatusDelAll() {
   for (FdbStatusIterator it = fdbStatusIterator(); !it.done(); ++it) fdbStatusDel(it);
}

void Status::fdbStatusNotify(Bridging::Fid fid) {
   void (NotifieeConst::*callback)(Bridging::Fid) = &NotifieeConst::onFdbStatus;
   if (notifieeCount()) zelDispatch(fdbStatusAttrId, childCallback(callback, fid));
}

Zel::Ptr<FdbStatus> Status::fdbStatus(Bridging::Fid fid) const {
   return Zel::Ptr<FdbStatus>(fdbStatus_.find(fid));
}

Status::FdbStatusIterator Status::fdbStatusIterator() {
   return FdbStatusIterator(Zel::Ptr<Status>(this), fdbStatus_, fdbStatus_.first());
}

Status::FdbStatusIterator Status::fdbStatusIterator(Bridging::Fid fid) {
   return FdbStatusIterator(Zel::Ptr<Status>(this), fdbStatus_, fdbStatus_.firstAfter(fid, true));
}

Status::FdbStatusIteratorConst Status::fdbStatusIteratorConst() const {
   return FdbStatusIteratorConst(this, fdbStatus_, fdbStatus_.first());
}

}  // namespace Hostwatch

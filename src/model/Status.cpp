/*
 * Manages a status's two keyed collections of children, one by interface id and one by Fid,
 * keeping each map and its children's parent in step. Creation checks that the status may be
 * written, then builds the child, inserts it and sets its parent; deletion checks, removes, clears
 * the parent and announces. newChild and deleteChild hold these orders once, and a macro defines
 * the public operations of both collections on top of them. Announcements carry only the key and
 * go through the dispatch inherited from GeneralStatus.
 */
#include <Hostwatch/Status.h>

#include "model/DeleteAll.h"
#include "model/Dispatch.h"

#include <Zel/ZelType.h>

#include <type_traits>

namespace Hostwatch {

Status::Status(Zel::Name name) : GeneralStatus(std::move(name)) {}

Status::~Status() {
   // A copy's children go with it, read-only or not.
   InboundScope teardown(this);
   // Deleting through the normal operations clears each child's parent, so a child that somebody
   // else still holds does not go on pointing at a status that is gone.
   intfStatusDelAll();
   fdbStatusDelAll();
}

Zel::Ptr<Status> statusFactory(Zel::Name name) {
   return Zel::Ptr<Status>(new Status(std::move(name)));
}

Zel::ZelType* Status::fwkType() const { return _fwkType(); }

// Neither searches for the key nor announces the child. The collection's Is operation looks first
// and notifies afterwards, while a direct new call can add a second member with the same key.
template <class Map>
Zel::Ptr<typename Map::Member> Status::newChild(Map& map, typename Map::Key const& key,
                                                Zel::AttributeId id) {
   using Child = typename Map::Member;
   // Checked before the child is built, so a refused write leaves nothing behind.
   zelCheckWritable(id);
   Zel::Ptr<Child> child(new Child(key));
   // The child gets its attribute id and its place in the map before parentIs, so whatever the
   // change of parent sets off finds both in place.
   child->parentAttrIdIs(id);
   map.insert(child.ptr());
   child->parentIs(Zel::Ptr<Zel::Entity>(this));
   return child;
}

template <class Map>
Zel::Ptr<typename Map::Member> Status::deleteChild(Map& map, typename Map::Member* child,
                                                   void (Status::*notify)(typename Map::Key)) {
   // The child may be null, or (for an iterator's) have left the map already.
   if (!child) return nullptr;
   // The member type tells which collection this is, and so which attribute id the write check is
   // given.
   zelCheckWritable(std::is_same_v<typename Map::Member, IntfStatus> ? intfStatusAttrId
                                                                     : fdbStatusAttrId);
   // From here the local reference keeps the child alive through its parent change and the
   // announcement, even if the map held the last one.
   Zel::Ptr<typename Map::Member> removed = map.remove(child);
   // A child that had already left this map is not touched: its parent stays as it is and nobody
   // is told.
   if (!removed) return nullptr;
   // The child leaves the map and loses its parent before the notifiees hear of it, so they see
   // the deletion completed.
   removed->parentIs(nullptr);
   (this->*notify)(Map::keyOf(*removed));
   // The caller may keep the detached child; if the result is dropped and nobody else holds it, it
   // is destroyed.
   return removed;
}

// Each collection runs the dispatch with its own callback, heard only by Status notifiees.
template <class Key>
static auto childCallback(void (Status::NotifieeConst::*callback)(Key), Key key) {
   // The closure outlives this function, so it captures the callback and the key by copy;
   // references to the parameters would dangle by the time the dispatch calls it.
   return [callback, key](GeneralStatus::NotifieeConst& n) {
      if (auto* s = dynamic_cast<Status::NotifieeConst*>(&n)) (s->*callback)(key);
   };
}

// The two child collections are twins; one definition serves both.
#define HOSTWATCH_CHILD_COLLECTION(coll, Coll, Key)                                           \
   Zel::Ptr<Coll> Status::new##Coll(Key key) { return newChild(coll##_, key, coll##AttrId); } \
                                                                                              \
   Zel::Ptr<Coll> Status::coll##Is(Key key) {                                                 \
      if (Coll* c = coll##_.find(key)) return Zel::Ptr<Coll>(c);                              \
      Zel::Ptr<Coll> child = new##Coll(key);                                                  \
      coll##Notify(key);                                                                      \
      return child;                                                                           \
   }                                                                                          \
                                                                                              \
   Zel::Ptr<Coll> Status::coll##Del(Key key) {                                                \
      return deleteChild(coll##_, coll##_.find(key), &Status::coll##Notify);                  \
   }                                                                                          \
                                                                                              \
   Zel::Ptr<Coll> Status::coll##Del(Coll##Iterator& it) {                                     \
      return deleteChild(coll##_, it.member(), &Status::coll##Notify);                        \
   }                                                                                          \
                                                                                              \
   void Status::coll##DelAll() {                                                              \
      deleteEveryMember(                                                                      \
          coll##_, [this] { return coll##Iterator(); },                                       \
          [this](Coll##Iterator& it) { coll##Del(it); });                                     \
   }                                                                                          \
                                                                                              \
   void Status::coll##Notify(Key key) {                                                       \
      void (NotifieeConst::*callback)(Key) = &NotifieeConst::on##Coll;                        \
      if (notifieeCount()) zelDispatch(coll##AttrId, childCallback(callback, key));           \
   }                                                                                          \
                                                                                              \
   Zel::Ptr<Coll> Status::coll(Key key) const { return Zel::Ptr<Coll>(coll##_.find(key)); }   \
                                                                                              \
   Status::Coll##Iterator Status::coll##Iterator() {                                          \
      return Coll##Iterator(Zel::Ptr<Status>(this), coll##_, coll##_.first());                \
   }                                                                                          \
                                                                                              \
   Status::Coll##Iterator Status::coll##Iterator(Key key) {                                   \
      return Coll##Iterator(Zel::Ptr<Status>(this), coll##_, coll##_.firstAfter(key, true));  \
   }                                                                                          \
                                                                                              \
   Status::Coll##IteratorConst Status::coll##IteratorConst() const {                          \
      return Coll##IteratorConst(this, coll##_, coll##_.first());                             \
   }

// For intfStatus, intfStatusIs(key) returns an existing child at once, with no write check and no
// announcement; otherwise it calls newIntfStatus(key) and then intfStatusNotify(key), which
// reaches onIntfStatus(key). Deletion ends in the same callback, so a notifiee tells the two apart
// by looking the key up: with no second member under that key, intfStatus(key) is null after a
// deletion. Deleting by key removes one member at most, whereas DelAll also takes members that
// share a key.
HOSTWATCH_CHILD_COLLECTION(intfStatus, IntfStatus, Linkos::IntfId)
HOSTWATCH_CHILD_COLLECTION(fdbStatus, FdbStatus, Bridging::Fid)
#undef HOSTWATCH_CHILD_COLLECTION

}  // namespace Hostwatch

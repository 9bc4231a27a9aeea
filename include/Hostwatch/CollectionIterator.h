// Hostwatch::CollectionIterator: a visit of one keyed collection of a status entity.
//
// It stands on a member (counted, so the member stays readable even after it has been removed)
// or at the end. If the collection changed since the iterator last moved, advancing resumes at
// the first member after the key it stood on. Writable iterators hold their entity counted
// (OwnerHold = Zel::Ptr<Entity>); read-only ones hold it raw and must not outlive it.
#pragma once

#include <Zel/Ptr.h>

namespace Hostwatch {

template <class Map, class OwnerHold>
class CollectionIterator {
public:
   using Member = typename Map::Member;
   using Key = typename Map::Key;

   CollectionIterator() = default;
   CollectionIterator(OwnerHold owner, Map const& map, Member* m)
       : owner_(std::move(owner)), map_(&map), cursor_(map, m) {}

   bool done() const { return cursor_.done(); }
   explicit operator bool() const { return !done(); }
   Member* member() const { return cursor_.member(); }
   Zel::Ptr<Member> const& memberPtr() const { return cursor_.memberPtr(); }
   Member* operator->() const { return cursor_.member(); }
   Key key() const { return Map::keyOf(*cursor_.member()); }
   // A default-made iterator is at the end and stays there.
   CollectionIterator& operator++() {
      if (map_) cursor_.advance(*map_);
      return *this;
   }
   OwnerHold const& owner() const { return owner_; }
   // Stands on the member with key `k`, or else on the first member after it.
   void seekTo(Key const& k) {
      if (map_) cursor_.seek(*map_, map_->firstAfter(k, true));
   }

private:
   OwnerHold owner_{};
   Map const* map_ = nullptr;
   typename Map::Cursor cursor_;
};

}  // namespace Hostwatch

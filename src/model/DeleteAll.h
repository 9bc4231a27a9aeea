// The delete-all of every keyed collection of the model: each member is deleted through the
// collection's own delete operation (so each is announced once), in visiting order, and the
// collection is empty at the end.
//
// After a deletion the walk goes on from the deleted key itself, not after it: the collection may
// hold a second member with that key (the new<Coll> operations add one without looking), which
// resuming after the key would pass over. A member that a notifiee adds behind the walk is taken
// by another round.
#pragma once

#include <Zel/Types.h>

namespace Hostwatch {

template <class Map, class Begin, class Delete>
void deleteEveryMember(Map const& map, Begin const& begin, Delete const& del) {
   bool changed = true;
   while (map.count() && changed) {
      changed = false;
      for (auto it = begin(); !it.done();) {
         auto const key = it.key();
         Zel::U32 const mods = map.modCount();
         del(it);
         if (map.modCount() == mods) {
            ++it;
         } else {
            changed = true;
            it.seekTo(key);
         }
      }
   }
}

}  // namespace Hostwatch

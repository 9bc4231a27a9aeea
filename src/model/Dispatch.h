// The change dispatch of every status entity (see GeneralStatus.h for the rules it keeps).
//
// The walk runs over a snapshot of counted references, so a notifiee may unregister, register
// others, or drop its last reference from inside its callback. A notifiee that everybody else
// released during the walk holds only the snapshot's reference; it is skipped and destroyed
// rather than called. A notifiee that is being destroyed has left the list before its
// destructors run, so the one-notifiee walk counts it without asking whether it may.
// Up to sixteen notifiees (an entity published to as many subscribers, with an observer or two)
// the snapshot lives on the stack. An inbound scope of the entity is closed
// for the walk: the notifiees of a copy's change may not write the copy either.
#pragma once

#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Zel/Exception.h>
#include <Zel/PtrSnapshot.h>

namespace Hostwatch {

template <class Call>
void GeneralStatus::zelDispatch(Zel::AttributeId id, Call const& call) {
   if (inboundDepth_) [[unlikely]] {
      NotifyingScope notifying(this);
      zelDispatchToMany(id, call);
      return;
   }
   if (notifiees_.count == 1) {
      // The common case of a single observer: the same walk without a list to keep.
      NotifieeConst* const head = notifiees_.head;
      head->newRef();
      Zel::Ptr<NotifieeConst> const n = Zel::Ptr<NotifieeConst>::adopt(head);
      try {
         Zel::Expect expect(Zel::Exception::anyId);
         call(*n);
      } catch (...) {
         n->onNotificationException(id);
      }
      return;
   }
   zelDispatchToMany(id, call);
}

// Out of line, so that the writers' common paths (no notifiee, one) keep a short prologue.
template <class Call>
[[gnu::noinline]] void GeneralStatus::zelDispatchToMany(Zel::AttributeId id, Call const& call) {
   Zel::PtrSnapshot<NotifieeConst, 16> snapshot(notifiees_.count);
   for (NotifieeConst* n = notifiees_.head; n; n = n->zelNext_) snapshot.push(n);
   std::size_t const size = snapshot.size();
   std::size_t i = 0;
   while (i < size) {
      NotifieeConst* n = snapshot[i];
      try {
         Zel::Expect expect(Zel::Exception::anyId);
         call(*n);
      } catch (...) {
         n->onNotificationException(id);
      }
      snapshot.releaseUpTo(++i);
      while (i < size && snapshot[i]->refCount() == 1) snapshot.releaseUpTo(++i);
   }
}

}  // namespace Hostwatch

// The walk of a whole collection of a status as one transaction on its adapter's flow-out, for
// macEventLog and for the two child collections of a Status: the conditions, the begin (or the
// resumption at the walk's own bookmark), each member through the collection's sender, a stop
// bookmarked on the member that did not go out (so the end cannot drop it on the peer), and the
// end, written exactly when the begin was.
#pragma once

#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Hostwatch/Introspection.h>
#include <Zel/ZelAttr.h>

namespace Hostwatch {

template <class Key, class First, class At, class Send>
bool GeneralStatus::ZelNboAttrLogSa::zelWalk(Zel::AttributeId id, char const* type,
                                             char const* name, First const& first, At const& at,
                                             Send const& send) {
   if (zelFlag(notificationMutedBit)) return false;
   if (!isActive() && handlingFlowInFor(id)) return false;
   GeneralStatus* e = rawEntity();
   if (zelFlag(staleBit) || zelFlag(streamDisabledBit) || !zelFlag(notificationEnabledBit) ||
       isActive() || !rawNboAttrLogOut() || !e) {
      // Nothing to send; a walk this adapter had begun is given up, and the peer told so.
      zelAbortTransaction(id);
      return true;
   }
   if (zelIsLocalWriteOnProxy()) {
      doThrowReadOnly(Zel::Ptr<Zel::ZelAttr const>(attributeHandle(type, name)));
   }
   Zel::Ptr<GeneralStatus> keep(e);
   Zel::Ptr<Zel::NboAttrLog::FlowOut> f = Zel::Entity::ZelNboAttrLogSa::flowOut();
   auto it = first();
   if (f) {
      if (Key const* key = f->template bookmark<Key>(id)) {
         // Resumed inside the transaction, at the bookmarked member or the first after it.
         Key const k = *key;
         f->bookmarkDel(id);
         it = at(k);
      } else if (f->transactionOpen(id)) {
         // Every member went out, but the end did not: it is all that is left.
         sendTransactionMarker(id, transactionEnd, 0);
         return !f->transactionOpen(id);
      } else {
         sendTransactionMarker(id, transactionBegin, 0);
         if (!f->transactionOpen(id)) return false;  // the begin did not fit
      }
   }
   while (!it.done()) {
      Outcome const outcome = send(it);
      if (!f) {
         ++it;
         continue;
      }
      bool const stopped =
          f->stopped() || outcome == Outcome::deferred || outcome == Outcome::postponed;
      if (continueFlowOut() && !stopped) {
         ++it;
         continue;
      }
      if (!stopped) ++it;
      if (!it.done()) {
         f->bookmarkIs(id, it.key());
         return false;
      }
      break;
   }
   if (f && f->transactionOpen(id)) {
      sendTransactionMarker(id, transactionEnd, 0);
      if (f->transactionOpen(id)) return false;
   }
   return true;
}

}  // namespace Hostwatch

// The outbound side of macEventLog: one member at a time, and the whole log as one transaction
// that a flow-out may stop at any member and resume there.
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/ZelAttr.h>

#include "stream/WriteOrDefer.h"

namespace Hostwatch {

using Sa = GeneralStatus::ZelNboAttrLogSa;
using Zel::Ptr;

void Sa::onMacEventLog(Zel::U32 key) {
   GeneralStatus* e = rawEntity();
   if (!e) return;
   // Present or not is a question of existence: a default event is a member like any other.
   GeneralStatus::MacEventLogIteratorConst it = e->macEventLogIteratorConst(key);
   if (!it.done() && it.key() == key) {
      MacEvent const value = it.value();
      (void)zelSerializeMember(key, &value);
   } else {
      (void)zelSerializeMember(key, nullptr);
   }
}

void Sa::zelHandleMacEventLogSerializeSing(Zel::U32 key, MacEvent const& value, bool deleted) {
   (void)zelSerializeMember(key, deleted ? nullptr : &value);
}

Sa::Outcome Sa::zelSerializeMember(Zel::U32 key, MacEvent const* value) {
   Outcome const may = zelMayWrite(macEventLogAttrId, "macEventLog");
   if (may != Outcome::written) return may;
   MacEvent const event = value ? *value : MacEvent();
   bool const deleted = value == nullptr;
   return zelWriteOrDefer(
       macEventLogAttrId, 0, FlowOut::macEventLogBit,
       [&] {
          return zelWriteMessage(
              zelHeader(deleted ? -macEventLogAttrId : macEventLogAttrId, true, 0),
              [&](Ptr<Zel::NboAttrLog::Out> const& o) {
                 o << key;
                 if (!deleted) o << event;
              });
       },
       true);
}

bool Sa::zelHandleMacEventLogSerializeColl() {
   if (zelFlag(notificationMutedBit)) return false;
   if (!isActive() && handlingFlowInFor(macEventLogAttrId)) return false;
   GeneralStatus* e = rawEntity();
   if (zelFlag(staleBit) || zelFlag(streamDisabledBit) || !zelFlag(notificationEnabledBit) ||
       isActive() || !rawNboAttrLogOut() || !e) {
      // Nothing to send; a walk this adapter had begun is given up, and the peer told so.
      zelAbortTransaction(macEventLogAttrId);
      return true;
   }
   if (zelFlag(readOnlyProxyBit) && !convertedToWritable(false)) {
      doThrowReadOnly(zelAttr("macEventLog"));
   }
   Ptr<GeneralStatus> keepEntity(e);
   Ptr<FlowOut> f = flowOut();
   GeneralStatus::MacEventLogIteratorConst it;
   if (f) {
      if (Zel::U32 const* key = f->bookmark<Zel::U32>(macEventLogAttrId)) {
         // Resumed inside the transaction, at the bookmarked member or the first after it.
         Zel::U32 const k = *key;
         f->bookmarkDel(macEventLogAttrId);
         it = e->macEventLogIteratorConst(k);
      } else if (f->transactionOpen(macEventLogAttrId)) {
         // Every member went out, but the end did not: it is all that is left.
         sendTransactionMarker(macEventLogAttrId, transactionEnd, 0);
         return !f->transactionOpen(macEventLogAttrId);
      } else {
         sendTransactionMarker(macEventLogAttrId, transactionBegin, 0);
         if (!f->transactionOpen(macEventLogAttrId)) return false;  // the begin did not fit
         it = e->macEventLogIteratorConst();
      }
   } else {
      it = e->macEventLogIteratorConst();
   }
   while (!it.done()) {
      Zel::U32 const key = it.key();
      MacEvent const value = it.value();
      Outcome const outcome = zelSerializeMember(key, &value);
      if (!f) {
         ++it;
         continue;
      }
      // A member that did not go out stops the walk on it, so the end cannot drop it.
      bool const stopped =
          f->stopped() || outcome == Outcome::deferred || outcome == Outcome::postponed;
      if (continueFlowOut() && !stopped) {
         ++it;
         continue;
      }
      if (!stopped) ++it;
      if (!it.done()) {
         f->bookmarkIs(macEventLogAttrId, it.key());
         return false;
      }
      break;
   }
   if (f && f->transactionOpen(macEventLogAttrId)) {
      sendTransactionMarker(macEventLogAttrId, transactionEnd, 0);
      if (f->transactionOpen(macEventLogAttrId)) return false;
   }
   return true;
}

}  // namespace Hostwatch

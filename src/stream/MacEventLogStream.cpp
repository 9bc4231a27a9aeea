// The outbound side of macEventLog: one member at a time, and the whole log as one transaction
// that a flow-out may stop at any member and resume there.
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/ZelAttr.h>

#include "stream/CollectionWalk.h"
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
   GeneralStatus* e = rawEntity();
   return zelWalk<Zel::U32>(
       macEventLogAttrId, "Hostwatch::GeneralStatus", "macEventLog",
       [e] { return e->macEventLogIteratorConst(); },
       [e](Zel::U32 key) { return e->macEventLogIteratorConst(key); },
       [this](GeneralStatus::MacEventLogIteratorConst const& it) {
          MacEvent const value = it.value();
          return zelSerializeMember(it.key(), &value);
       });
}

}  // namespace Hostwatch

/*
 * Keeps a status's keyed log of events. A change passes the write check, alters the map and then
 * tells the notifiees the key through macEventLogNotify, so they find the new state when they
 * look; newMacEventLog leaves the telling to its caller. Lookups and deletes that find nothing
 * give a default MacEvent.
 */
#include <Hostwatch/GeneralStatus.h>

#include "model/DeleteAll.h"
#include "model/Dispatch.h"

namespace Hostwatch {

void GeneralStatus::macEventLogIs(Zel::U32 key, MacEvent const& e) {
   if (ZelMacEventLog* m = macEventLog_.find(key)) {
      // Writing an equal value returns before the write check, so it is neither checked nor
      // announced. A new key is announced even when its event is the default one.
      if (m->value() == e) return;
      zelCheckWritable(macEventLogAttrId);
      m->valueIs(e);
   } else {
      newMacEventLog(key, e);
   }
   macEventLogNotify(key);
}

// Inserts without searching for the key, so a direct call can add a second member under it, and
// announces nothing; macEventLogIs does both around this call.
Zel::Ptr<GeneralStatus::ZelMacEventLog> GeneralStatus::newMacEventLog(Zel::U32 key,
                                                                      MacEvent const& e) {
   zelCheckWritable(macEventLogAttrId);
   Zel::Ptr<ZelMacEventLog> m(new ZelMacEventLog(key, e));
   macEventLog_.insert(m.ptr());
   return m;
}

MacEvent GeneralStatus::macEventLogDel(Zel::U32 key) {
   ZelMacEventLog* m = macEventLog_.find(key);
   if (!m) return MacEvent();
   zelCheckWritable(macEventLogAttrId);
   // The counted reference keeps the member alive through the callbacks, so its value can still be
   // returned afterwards.
   Zel::Ptr<ZelMacEventLog> removed = macEventLog_.remove(m);
   macEventLogNotify(key);
   return removed->value();
}

MacEvent GeneralStatus::macEventLogDel(MacEventLogIterator& it) {
   // The iterator may be at the end, or stand on a member that has already left the map.
   if (it.done()) return MacEvent();
   zelCheckWritable(macEventLogAttrId);
   Zel::Ptr<ZelMacEventLog> removed = macEventLog_.remove(it.member());
   if (!removed) return MacEvent();
   // The key comes from the removed member, as the iterator's member is no longer in the map.
   macEventLogNotify(removed->key());
   return removed->value();
}

void GeneralStatus::macEventLogDelAll() {
   deleteEveryMember(
       macEventLog_, [this] { return macEventLogIterator(); },
       [this](MacEventLogIterator& it) { macEventLogDel(it); });
}

MacEvent GeneralStatus::macEventLog(Zel::U32 key) const {
   ZelMacEventLog const* m = macEventLog_.find(key);
   return m ? m->value() : MacEvent();
}

void GeneralStatus::macEventLogNotify(Zel::U32 key) {
   if (!notifiees_.count) return;
   zelDispatch(macEventLogAttrId, [key](NotifieeConst& n) { n.onMacEventLog(key); });
}

GeneralStatus::MacEventLogIterator GeneralStatus::macEventLogIterator() {
   return MacEventLogIterator(Zel::Ptr<GeneralStatus>(this), macEventLog_, macEventLog_.first());
}

GeneralStatus::MacEventLogIterator GeneralStatus::macEventLogIterator(Zel::U32 key) {
   return MacEventLogIterator(Zel::Ptr<GeneralStatus>(this), macEventLog_,
                              macEventLog_.firstAfter(key, true));
}

GeneralStatus::MacEventLogIteratorConst GeneralStatus::macEventLogIteratorConst() const {
   return MacEventLogIteratorConst(this, macEventLog_, macEventLog_.first());
}

GeneralStatus::MacEventLogIteratorConst GeneralStatus::macEventLogIteratorConst(
    Zel::U32 key) const {
   return MacEventLogIteratorConst(this, macEventLog_, macEventLog_.firstAfter(key, true));
}

GeneralStatus::ZelMacEventLogIterator GeneralStatus::zelMacEventLogIterator() {
   return ZelMacEventLogIterator(Zel::Ptr<GeneralStatus>(this), macEventLog_, macEventLog_.first());
}

}  // namespace Hostwatch

/*
 * Builds a fixed status tree and applies numbered changes to it, with no clock or random source,
 * so the same calls give the same events each time. Both the builder and the change script put
 * events in through one helper that keeps a log's bounds and version in line, while the counters
 * are set separately. The script expects a tree from the builder and its steps taken in order,
 * since some use children that others delete.
 */
#include "SmallTree.h"

namespace hwfuzz {

namespace {

using Bridging::EntryType;
using Linkos::EthAddr;
using Linkos::IntfId;

// The time and the last address byte both come from the sequence number: event 3 is at
// 1700000003.25 with an address ending in 03. An empty old interface name makes the old entry type
// unknown, as for an address not seen before.
Hostwatch::MacEvent event(Zel::U32 seq, char const* intf, char const* oldIntf) {
   return Hostwatch::MacEvent(1700000000.25 + seq, Bridging::Fid(10),
                              EthAddr(0x02, 0x1c, 0x73, 0x0a, 0x0b, static_cast<Zel::U8>(seq)),
                              IntfId(intf), IntfId(oldIntf), EntryType::learnedDynamic,
                              *oldIntf ? EntryType::learnedDynamic : EntryType::unknown);
}

// Sequence numbers must be given in rising order without gaps, because dropping the oldest event
// moves logFirst on by exactly one. A log may start at any number: the first event sets logFirst,
// so the fid's log starts at 2.
void logEvent(Hostwatch::GeneralStatus& s, Zel::U32 seq, char const* intf, char const* oldIntf) {
   s.macEventLogIs(seq, event(seq, intf, oldIntf));
   if (s.macEventLogSize() == 1) s.logFirstIs(seq);
   // The log keeps the newest logMax events; the sequence numbers of these have no gaps.
   if (s.macEventLogSize() > s.logMax()) {
      s.macEventLogDel(s.logFirst());
      s.logFirstIs(s.logFirst() + 1);
   }
   s.logLastIs(seq);
   s.versionInc(1);
}

}  // namespace

Zel::Ptr<Hostwatch::Status> smallTree() {
   Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   sw->learnedDynamicMacsIs(3);
   sw->configuredStaticMacsIs(1);
   sw->addEventsIs(3);
   sw->moveEventsIs(1);
   logEvent(*sw, 1, "Ethernet1", "");
   logEvent(*sw, 2, "Ethernet2", "");
   logEvent(*sw, 3, "Ethernet2", "Ethernet1");
   Zel::Ptr<Hostwatch::IntfStatus> intf = sw->intfStatusIs(IntfId("Ethernet1"));
   intf->learnedDynamicMacsIs(1);
   intf->addEventsIs(1);
   logEvent(*intf, 1, "Ethernet1", "");
   Zel::Ptr<Hostwatch::FdbStatus> fdb = sw->fdbStatusIs(Bridging::Fid(10));
   fdb->learnedDynamicMacsIs(1);
   fdb->peerStaticMacsIs(2);
   logEvent(*fdb, 2, "Ethernet2", "");
   return sw;
}

// Step 1 looks up Ethernet1 and uses it at once, so it must come before step 6, which deletes it.
// A step outside 0 to 7 changes nothing.
void changeSmallTree(Hostwatch::Status& sw, int step) {
   switch (step) {
      case 0:
         sw.learnedDynamicMacsInc(1);
         sw.addEventsInc(1);
         logEvent(sw, 4, "Ethernet1", "");
         break;
      case 1:
         sw.intfStatus(IntfId("Ethernet1"))->moveEventsInc(1);
         logEvent(*sw.intfStatus(IntfId("Ethernet1")), 2, "Ethernet1", "Ethernet2");
         break;
      case 2:
         logEvent(sw, 5, "Ethernet2", "Ethernet1");
         logEvent(sw, 6, "", "Ethernet2");
         sw.removeEventsInc(1);
         break;
      case 3:
         sw.intfStatusIs(IntfId("Ethernet2"))->learnedSecureMacsIs(4);
         break;
      case 4:
         sw.fdbStatusIs(Bridging::Fid(20))->receivedRemoteMacsIs(9);
         break;
      case 5:
         sw.fdbStatusDel(Bridging::Fid(10));
         // Deletes straight from the log and not through the helper, so logFirst and logLast are
         // not set here.
         sw.macEventLogDel(4);
         sw.otherEventsInc(7);
         break;
      case 6:
         sw.intfStatusDel(IntfId("Ethernet1"));
         break;
      case 7:
         sw.versionInc(1000);
         // Values with all 32 and all 64 bits set, so that full-width numbers are covered as well
         // as small ones.
         sw.peerReceivedRemoteMacsIs(0xffffffffu);
         sw.otherEventsIs(~Zel::U64{0});
         break;
   }
}

}  // namespace hwfuzz

// The status tree the streaming benchmarks resend and update: 1,024 interfaces and 4,096 fids,
// each with a counter set and four events in its log.
#pragma once

#include <Hostwatch/Status.h>

#include <string>

namespace bench {

using Zel::U32;
using Zel::U8;

inline constexpr U32 treeIntfs = 1024;
inline constexpr U32 treeFids = 4096;
inline constexpr U32 treeChildren = treeIntfs + treeFids;
inline constexpr U32 eventsPerChild = 4;

inline Hostwatch::MacEvent benchEvent(U32 i) {
   // The fid cycles through 1 to 4000 while the address takes the low 24 bits of i. For i = 20483,
   // the highest benchTree uses, the fid is 1 + 483 = 484 and the address ends in 00:50:03.
   return Hostwatch::MacEvent(1.7e9 + i, Bridging::Fid(static_cast<Zel::U16>(1 + i % 4000)),
                              Linkos::EthAddr(0, 0x1c, 0x73, U8(i >> 16), U8(i >> 8), U8(i)),
                              Linkos::IntfId("Ethernet1"), Linkos::IntfId("Ethernet2"),
                              Bridging::EntryType(1), Bridging::EntryType(2));
}

inline Zel::Ptr<Hostwatch::Status> benchTree() {
   auto sw = Hostwatch::statusFactory("sw");
   U32 n = 0;
   auto fill = [&](Hostwatch::GeneralStatus& c) {
      // Interfaces get the values 1 to 1024 and fids 1025 to 5120, so no two children hold equal
      // counters. n * 4 + k then numbers the events from 4 to 20483 without gap or repeat.
      c.learnedDynamicMacsIs(++n);
      c.addEventsIs(n);
      for (U32 k = 0; k < eventsPerChild; ++k) c.macEventLogIs(k, benchEvent(n * 4 + k));
   };
   for (U32 i = 1; i <= treeIntfs; ++i) {
      fill(*sw->intfStatusIs(Linkos::IntfId(Zel::String8("Ethernet" + std::to_string(i)))));
   }
   for (U32 f = 1; f <= treeFids; ++f)
      fill(*sw->fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(f))));
   return sw;
}

}  // namespace bench

/*
 * Routes an input to the row its first byte names, and holds the bitwise comparisons and the
 * sample event that the wire and text tables share.
 */
#include "ValueCodecs.h"

#include <bit>
#include <cmath>

namespace hwfuzz {

void checkValueInput(std::vector<ValueCodec> const& rows, std::span<Zel::U8 const> input) {
   if (input.empty()) return;
   // The modulo lets any first byte name a row: with 19 rows, byte 20 picks row 1. It also needs a
   // table that is not empty.
   rows[input[0] % rows.size()].check(input.subspan(1));
}

bool sameDouble(double a, double b, bool nanIsNan) {
   if (nanIsNan && std::isnan(a)) return std::isnan(b);
   // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, which == does not.
   return std::bit_cast<Zel::U64>(a) == std::bit_cast<Zel::U64>(b);
}

bool sameEvent(Hostwatch::MacEvent const& a, Hostwatch::MacEvent const& b, bool nanIsNan) {
   return sameDouble(a.time(), b.time(), nanIsNan) && a.fid() == b.fid() &&
          a.address() == b.address() && a.intf() == b.intf() && a.oldIntf() == b.oldIntf() &&
          a.etype() == b.etype() && a.oldEtype() == b.oldEtype();
}

Hostwatch::MacEvent sampleEvent() {
   return Hostwatch::MacEvent(1700000030.287334, Bridging::Fid(2),
                              Linkos::EthAddr(0x02, 0x3d, 0x48, 0x01, 0xfb, 0x93),
                              Linkos::IntfId("Ethernet3"), Linkos::IntfId("Ethernet1"),
                              Bridging::EntryType::learnedDynamic, Bridging::EntryTypeInstance(99));
}

}  // namespace hwfuzz

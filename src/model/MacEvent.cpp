/*
 * Construction and comparison of one seven-field event; equality covers all seven, which lets
 * macEventLogIs drop a write that changes nothing.
 */
#include <Hostwatch/MacEvent.h>

#include <Zel/ZelType.h>

namespace Hostwatch {

MacEvent::MacEvent() = default;

MacEvent::MacEvent(Zel::Seconds time, Bridging::Fid fid, Linkos::EthAddr address,
                   Linkos::IntfId intf, Linkos::IntfId oldIntf, Bridging::EntryType etype,
                   Bridging::EntryType oldEtype)
    : time_(time),
      fid_(fid),
      address_(address),
      intf_(intf),
      oldIntf_(oldIntf),
      etype_(etype),
      oldEtype_(oldEtype) {}

bool MacEvent::operator==(MacEvent const& o) const {
   return time_ == o.time_ && fid_ == o.fid_ && address_ == o.address_ && intf_ == o.intf_ &&
          oldIntf_ == o.oldIntf_ && etype_ == o.etype_ && oldEtype_ == o.oldEtype_;
}

// True for an event equal to the default one, which is also what macEventLog returns for an absent
// key.
bool MacEvent::operator!() const { return *this == MacEvent(); }

}  // namespace Hostwatch

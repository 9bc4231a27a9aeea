// The status tree that a publisher mounted for a subscriber, as the status front ends read it.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Zel/Dir.h>

#include "LiveCopy.h"

namespace HostwatchTool {

// The first entry of `mounts`, by name, that is a status entity; null when there is none.
Hostwatch::GeneralStatus const* mountedStatus(Zel::Dir const& mounts);

// The live copy's status; null until a publisher has mounted one.
inline Hostwatch::GeneralStatus const* liveStatus(LiveCopy const& live) {
   return mountedStatus(live.mounts());
}

}  // namespace HostwatchTool

// Reading a MacEvent off the attribute log without keeping it: for a value a peer only asks
// about, whose interface names must not take a place in the process's table.
#pragma once

#include <Hostwatch/MacEvent.h>

namespace Hostwatch {

// Reads and checks one event as MacEvent(in, streamBogon) does, and drops it: its interface
// names are never interned. A malformed event raises a RangeException and consumes nothing.
void skipMacEvent(Zel::NboAttrLog::In* in);

}  // namespace Hostwatch

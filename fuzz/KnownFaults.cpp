// The faults being mended now, each with the invariant whose breaks it explains and the text that
// picks those breaks out. A row goes with its fault's fix; its input then moves from fuzz/pending
// to fuzz/regressions. None is open.
#include "Invariant.h"

namespace hwfuzz {

std::vector<KnownFault> const& knownFaults() {
   static std::vector<KnownFault> const faults = {};
   return faults;
}

}  // namespace hwfuzz

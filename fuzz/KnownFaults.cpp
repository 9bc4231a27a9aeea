// The faults of issue 12 that are being mended now, and the invariant breaks each explains. A row
// goes with its fault's fix; its inputs then move from fuzz/pending to fuzz/regressions.
#include "Invariant.h"

namespace hwfuzz {

std::vector<KnownFault> const& knownFaults() {
   static std::vector<KnownFault> const faults = {
       {invariant::noInternalError, "write to readonly proxy", 16,
        "a query to a mirror's copy is refused as an internal error"},
       {invariant::servingMakesNothing, "", 4,
        "a subscriber's announcement makes the publisher build entities"},
       {invariant::subscriberAddsNoName, "(an announcement)", 4,
        "a subscriber's announcement makes the publisher build entities"},
       {invariant::subscriberAddsNoName, "(a query)", 10,
        "a query from a read-only subscriber interns the name of its key"},
       {invariant::publishedDirUnchanged, "(a sync mode)", 8,
        "a read-only subscriber's sync mode sets the publisher's entry in sync"},
       {invariant::refusedCopyNotInSync, "", 17,
        "a copy that refused a message from its source still says it is in sync"},
       {invariant::copyStaysReadOnly, "", 12, "a copy becomes writable when its link drops"},
       {invariant::pinGoesWithClaim, "", 15, "a peer can pin a copy in memory for good"},
   };
   return faults;
}

}  // namespace hwfuzz

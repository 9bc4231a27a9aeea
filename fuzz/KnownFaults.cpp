// The faults of issue 12 that are being mended now, and the invariant breaks each explains. A row
// goes with its fault's fix; its inputs then move from fuzz/pending to fuzz/regressions.
#include "Invariant.h"

namespace hwfuzz {

std::vector<KnownFault> const& knownFaults() {
   static std::vector<KnownFault> const faults = {
       {invariant::noInternalError, "write to readonly proxy",
        "issue 12, fault 16: a query to a mirror's copy is refused as an internal error"},
       {invariant::servingMakesNothing, "",
        "issue 12, fault 4: a subscriber's announcement makes the publisher build entities"},
       {invariant::subscriberAddsNoName, "(an announcement)",
        "issue 12, fault 4: a subscriber's announcement makes the publisher build entities"},
       {invariant::subscriberAddsNoName, "(a query)",
        "issue 12, fault 10: a query from a read-only subscriber interns the name of its key"},
       {invariant::publishedDirUnchanged, "(a sync mode)",
        "issue 12, fault 8: a read-only subscriber's sync mode sets the publisher's entry in sync"},
       {invariant::refusedCopyNotInSync, "",
        "issue 12, fault 17: a copy that refused a message from its source still says it is in "
        "sync"},
       {invariant::copyStaysReadOnly, "",
        "issue 12, fault 12: a copy becomes writable when its link drops"},
       {invariant::pinGoesWithClaim, "",
        "issue 12, fault 15: a peer can pin a copy in memory for good"},
       {invariant::copyRelays, "announcement given up",
        "issue 12, fault 14: \"in sync\" is reported for a root whose announcement did not fit"},
   };
   return faults;
}

}  // namespace hwfuzz

#include "agent/FdbEntryKind.h"

#include <linux/neighbour.h>

// Kernels from 6.2 on report entries learned on a locked port (NTF_EXT_LOCKED); older headers
// do not have the flag yet.
#ifndef NTF_EXT_LOCKED
#define NTF_EXT_LOCKED (1 << 1)
#endif

namespace HostwatchTool {

Bridging::EntryType entryTypeOf(KernelFdbFacts const& f) {
   using Bridging::EntryType;
   bool const fixed = (f.state & (NUD_NOARP | NUD_PERMANENT)) != 0;
   bool const sticky = (f.flags & NTF_STICKY) != 0;
   // Before anything else: the kernel learned it, but will not forward to it until the port is
   // authorised, which is what a secure entry is.
   if ((f.extFlags & NTF_EXT_LOCKED) != 0) return EntryType::learnedSecure;
   if (f.remote) return fixed ? EntryType::configuredRemote : EntryType::receivedRemote;
   // Learned by a driver or a control plane outside the bridge; offloaded or not, the same.
   if ((f.flags & NTF_EXT_LEARNED) != 0) return EntryType::learnedRemote;
   if (fixed) return sticky ? EntryType::configuredSecure : EntryType::configuredStatic;
   // Only a user sets sticky, and the entry still ages.
   if (sticky) return EntryType::configuredDynamic;
   return EntryType::learnedDynamic;
}

}  // namespace HostwatchTool

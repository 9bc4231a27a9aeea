// The kernel's states and flags of a bridge's forwarding entry, and the kind each makes.
#include "agent/FdbEntryKind.h"

#include <linux/neighbour.h>

#include <gtest/gtest.h>

namespace HostwatchTool {
namespace {

using Bridging::EntryType;

// This bit belongs to the extended flags word, so it goes in the third field of the facts. Among
// the ordinary flags in the second field the same bit means NTF_SELF.
constexpr std::uint32_t locked = 1 << 1;  // NTF_EXT_LOCKED

struct Case {
   char const* what;
   KernelFdbFacts facts;
   EntryType kind;
};

// The rows also fix which fact wins when several hold. A VXLAN remote outranks the externally
// learned flag, and so does the lock. Sticky alone does not settle the kind: with NUD_NOARP or
// NUD_PERMANENT it makes configuredSecure, with NUD_REACHABLE configuredDynamic. A new rule in
// entryTypeOf needs a row for each overlap it brings.
TEST(FdbEntryKind, EachStateAndFlagMakesItsKind) {
   Case const cases[] = {
       {"learned", {NUD_REACHABLE, NTF_MASTER, 0, false}, EntryType::learnedDynamic},
       {"learned, not seen lately", {NUD_STALE, NTF_MASTER, 0, false}, EntryType::learnedDynamic},
       {"static", {NUD_NOARP, NTF_MASTER, 0, false}, EntryType::configuredStatic},
       {"a port's own address", {NUD_PERMANENT, NTF_MASTER, 0, false},
        EntryType::configuredStatic},
       {"static sticky", {NUD_NOARP, NTF_MASTER | NTF_STICKY, 0, false},
        EntryType::configuredSecure},
       {"permanent sticky", {NUD_PERMANENT, NTF_STICKY, 0, false}, EntryType::configuredSecure},
       {"dynamic sticky", {NUD_REACHABLE, NTF_STICKY, 0, false}, EntryType::configuredDynamic},
       {"externally learned", {NUD_REACHABLE, NTF_EXT_LEARNED, 0, false},
        EntryType::learnedRemote},
       {"externally learned, offloaded", {NUD_REACHABLE, NTF_EXT_LEARNED | NTF_OFFLOADED, 0, false},
        EntryType::learnedRemote},
       {"locked", {NUD_REACHABLE, NTF_MASTER, locked, false}, EntryType::learnedSecure},
       {"locked beats externally learned", {NUD_REACHABLE, NTF_EXT_LEARNED, locked, false},
        EntryType::learnedSecure},
       {"on a VXLAN port with a remote", {NUD_REACHABLE, NTF_MASTER, 0, true},
        EntryType::receivedRemote},
       {"on a VXLAN port with a remote, externally learned", {NUD_REACHABLE, NTF_EXT_LEARNED, 0, true},
        EntryType::receivedRemote},
       {"static on a VXLAN port with a remote", {NUD_NOARP, NTF_MASTER, 0, true},
        EntryType::configuredRemote},
   };
   // EXPECT_EQ lets the loop go on after a mismatch, so one run shows each wrong row by its text.
   for (Case const& c : cases) EXPECT_EQ(entryTypeOf(c.facts), c.kind) << c.what;
}

}  // namespace
}  // namespace HostwatchTool

// Which of the status's kinds (Bridging::EntryType) a Linux bridge's forwarding entry is, from
// the state and flags the kernel reports for it. README.md has the table; in short: locked
// entries are learned secure; entries on a VXLAN port whose address has a remote destination
// there are received remote (configured remote when static); externally learned ones are
// learned remote; static or permanent ones are configured secure when sticky and configured
// static otherwise; a dynamic sticky entry is configured dynamic; the rest are learned dynamic.
#pragma once

#include <Bridging/EntryType.h>

#include <cstdint>

namespace HostwatchTool {

struct KernelFdbFacts {
   std::uint16_t state = 0;     // NUD_*
   std::uint8_t flags = 0;      // NTF_*
   std::uint32_t extFlags = 0;  // NTF_EXT_*
   // The entry is on a VXLAN port that holds a remote destination for its address.
   bool remote = false;
};

Bridging::EntryType entryTypeOf(KernelFdbFacts const& f);

}  // namespace HostwatchTool

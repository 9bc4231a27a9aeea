// The rtnetlink messages the bridge agent reads, parsed from the bytes of one datagram: link
// messages (an interface, its name, its master, its kind, a bridge's VLAN filtering), bridge
// neighbour messages (one forwarding-database entry), and the ends and errors of the dumps the
// agent asked for.
//
// The bytes come from the kernel, but they are checked as if they came from anyone: a message
// whose length, header or attributes do not hold together is skipped whole and counted, and
// nothing is read past the end of the datagram. The rule: the parser keeps nothing; each
// message reaches the sink as it is parsed, and what the sink is given lives only for the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace HostwatchTool {

// One AF_BRIDGE neighbour (RTM_NEWNEIGH or RTM_DELNEIGH).
struct NeighMessage {
   bool deleted = false;
   int ifindex = 0;
   int master = 0;             // NDA_MASTER; 0 when absent (the device's own list, not a bridge's)
   std::uint16_t vlan = 0;     // NDA_VLAN; 0 when absent
   std::uint8_t address[6] = {};
   std::uint16_t state = 0;    // NUD_*
   std::uint8_t flags = 0;     // NTF_*
   std::uint32_t extFlags = 0; // NDA_FLAGS_EXT (NTF_EXT_*)
   // NDA_DST: the remote end of a tunnel device's entry (a VXLAN's), as its bytes.
   std::string_view destination;
};

// One interface (RTM_NEWLINK or RTM_DELLINK of family AF_UNSPEC).
struct LinkMessage {
   bool deleted = false;
   int ifindex = 0;
   std::string_view name;  // IFLA_IFNAME; empty when absent
   int master = 0;         // IFLA_MASTER; 0 when absent
   std::string_view kind;  // IFLA_INFO_KIND ("bridge", "veth", "vxlan"); empty when absent
   std::optional<bool> vlanFiltering;  // IFLA_BR_VLAN_FILTERING, for a bridge
};

class NetlinkSink {
public:
   virtual ~NetlinkSink() = default;
   virtual void neighIs(NeighMessage const& m) = 0;
   virtual void linkIs(LinkMessage const& m) = 0;
   // NLMSG_DONE of the dump with this sequence number.
   virtual void dumpDone(std::uint32_t seq) = 0;
   // A message of the dump `seq` said that the table changed while it was dumped
   // (NLM_F_DUMP_INTR), so the dump may have missed some of it.
   virtual void dumpInterrupted(std::uint32_t seq) = 0;
   // NLMSG_ERROR with a non-zero error (a positive errno) for the request `seq`.
   virtual void requestFailed(std::uint32_t seq, int error) = 0;
};

struct ParseCounts {
   std::size_t messages = 0;  // well-formed messages handed on or knowingly passed over
   std::size_t malformed = 0; // skipped as unreadable
};

// Parses one datagram (what one receive returned) and hands each message to `sink`.
ParseCounts parseDatagram(std::span<std::uint8_t const> bytes, NetlinkSink& sink);

}  // namespace HostwatchTool

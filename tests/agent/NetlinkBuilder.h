// Datagrams of rtnetlink messages laid out as the kernel lays them out (link messages of
// interfaces and bridges, AF_BRIDGE neighbour messages, the end of a dump, errors), for feeding
// the agent's parser and tables without a kernel: in tests, in the fuzz target (which writes
// back what the parser read) and in the benchmark when it cannot record a real burst. A message
// may be as long as a datagram the agent reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace AgentTest {

struct LinkFields {
   int ifindex;
   std::string name;
   int master = 0;
   std::string kind;                   // "bridge", "veth", "vxlan"; empty for none
   std::optional<bool> vlanFiltering;  // for a bridge
   bool deleted = false;
   bool operator==(LinkFields const&) const = default;
};

struct NeighFields {
   int ifindex;
   int master;             // 0 for a device's own entry
   std::uint64_t address;  // the low 48 bits
   std::uint16_t vlan = 0;
   std::uint16_t state = 0x02;  // NUD_REACHABLE
   std::uint8_t flags = 0x04;   // NTF_MASTER
   std::uint32_t extFlags = 0;
   std::string destination;  // NDA_DST bytes, for a VXLAN device's own entry
   bool deleted = false;
   bool operator==(NeighFields const&) const = default;
};

class Datagram {
public:
   Datagram& link(LinkFields const& l, std::uint32_t seq = 0);
   Datagram& neigh(NeighFields const& n, std::uint32_t seq = 0);
   Datagram& done(std::uint32_t seq);
   // A NLMSG_NOOP that says the dump `seq` was interrupted (NLM_F_DUMP_INTR).
   Datagram& interrupted(std::uint32_t seq);
   // The kernel's answer to the request `seq`: an error number, or 0 for an acknowledgement.
   Datagram& error(std::uint32_t seq, int error);
   std::span<std::uint8_t const> bytes() const {
      return {reinterpret_cast<std::uint8_t const*>(words_.data()), size_};
   }
   // The bytes, to be changed by a test.
   std::vector<std::uint8_t> copy() const {
      auto b = bytes();
      return {b.begin(), b.end()};
   }

private:
   void* room(std::size_t bytes);
   std::vector<std::uint32_t> words_;
   std::size_t size_ = 0;
};

}  // namespace AgentTest

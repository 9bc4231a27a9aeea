// What the kernel says over rtnetlink about the bridges the agent follows, and what that makes
// of each bridge's MacTableStatus: its interfaces (to know the bridges, their ports and their
// names, whether a bridge filters VLANs, which ports are VXLAN devices), each followed bridge's
// forwarding entries, and the remote destinations of VXLAN devices.
//
// A resync asks for every interface and then every bridge neighbour. While the neighbours are
// dumped, what arrives (the dump and the notifications between its parts, in the order the
// kernel queued them) goes into a fresh copy of the tables, which replaces the old one when the
// dump ends; the status then changes by the real differences only. An overrun (the kernel
// dropped notifications), a dump the kernel says it interrupted, or a bridge that appears asks
// for another resync; one asked for during a dump starts when that one ends. A bridge that goes
// away empties its status; one of the same name that appears is followed again. A port whose
// name cannot be an interface name of the tree (Linux allows control characters) is left out,
// with its entries, and said once.
//
// The rule: everything here runs on the agent's loop thread. Messages are applied in batches:
// after the datagrams of one read, batchEnd() brings every status up to date at once.
#pragma once

#include <Zel/Types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agent/MacTableStatus.h"
#include "agent/NetlinkMessages.h"

namespace HostwatchTool {

class NetlinkSocket;

class KernelFdb : private NetlinkSink {
public:
   struct FollowedBridge {
      std::string name;
      MacTableStatus* table;
   };
   using Say = std::function<void(std::string const&)>;

   // With no socket, only what datagramIs() is given is applied (a recording); no dump can be
   // asked for then.
   KernelFdb(std::vector<FollowedBridge> bridges, NetlinkSocket* socket, Say say);
   ~KernelFdb() override;

   // Asks for the whole tables again.
   void resync();
   // Whether the tables are whole: no dump is running or waiting.
   bool synced() const { return phase_ == Phase::idle && !again_; }
   // Why bridge `i` cannot be followed now (no such interface, not a bridge, no bridge support
   // in the kernel), or nothing when it is there.
   std::optional<std::string> problem(std::size_t i) const;

   // Reads what the socket holds, at most `maxDatagrams` of it, and applies it as one batch.
   void poll(Zel::Seconds now, std::size_t maxDatagrams = 256);
   ParseCounts datagramIs(std::span<std::uint8_t const> bytes);
   void overrun();
   void batchEnd(Zel::Seconds now);

   std::uint64_t overruns() const { return overruns_; }
   std::uint64_t resyncs() const { return resyncs_; }
   std::uint64_t malformed() const { return malformed_; }

private:
   enum class Phase { idle, links, neighbours };
   struct Link {
      std::string name;
      int master = 0;
      std::string kind;
      bool vlanFiltering = false;
   };
   struct KernelEntry {
      int ifindex;
      std::uint16_t vlan;
      std::uint16_t state;
      std::uint8_t flags;
      std::uint32_t extFlags;
   };
   struct Port {
      Linkos::IntfId intf;
      bool vxlan;
      bool operator==(Port const&) const = default;
   };
   // Keyed by address (high 48 bits of 64) and VLAN, so that the entries of one address are
   // neighbours.
   using Entries = std::map<std::uint64_t, KernelEntry>;
   struct Bridge {
      std::string name;
      MacTableStatus* table;
      int ifindex = 0;  // 0 while there is no such bridge
      bool vlanFiltering = false;
      std::map<int, Port> ports;
      std::set<Linkos::IntfId> portsShown;  // the IntfStatus children the table has
      Entries entries;
      Entries dumped;
      std::vector<std::uint64_t> dirty;
      bool allDirty = false;
   };
   // Devices' own entries with a remote destination: (ifindex, address, destination).
   using Remotes = std::set<std::tuple<int, std::uint64_t, std::string>>;

   void neighIs(NeighMessage const& m) override;
   void linkIs(LinkMessage const& m) override;
   void dumpDone(std::uint32_t seq) override;
   void dumpInterrupted(std::uint32_t seq) override;
   void requestFailed(std::uint32_t seq, int error) override;

   void startDump();
   Bridge* bridgeAt(int ifindex);
   void remoteChanged(int ifindex, std::uint64_t address);
   void resolve(Zel::Seconds now);
   void update(Bridge& b, Zel::Seconds now);
   // The interface of the port, or nothing (said once) for a name the tree cannot hold.
   std::optional<Linkos::IntfId> portName(Bridge const& b, int ifindex, std::string const& name);
   std::optional<MacEntry> project(Bridge const& b, std::uint64_t key, KernelEntry const& e) const;
   bool hasRemote(int ifindex, std::uint64_t address) const;

   std::vector<Bridge> bridges_;
   NetlinkSocket* socket_;
   Say say_;
   std::unordered_map<int, Link> links_;
   std::unordered_set<int> linksSeen_;
   bool linksChanged_ = false;
   Remotes remotes_, dumpedRemotes_;
   Phase phase_ = Phase::idle;
   std::uint32_t dumpSeq_ = 0;
   bool again_ = false;
   bool firstSync_ = true;
   std::uint64_t overruns_ = 0, resyncs_ = 0, malformed_ = 0;
   std::set<std::pair<int, std::string>> refusedPorts_;
   std::vector<std::uint32_t> buffer_;
};

// Whether the kernel can make bridges at all (built in, or its module loaded).
bool kernelHasBridges();

}  // namespace HostwatchTool

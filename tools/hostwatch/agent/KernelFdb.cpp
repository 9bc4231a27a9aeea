#include "agent/KernelFdb.h"

#include <Zel/Exception.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "ToolError.h"
#include "agent/FdbEntryKind.h"
#include "agent/NetlinkSocket.h"

namespace HostwatchTool {

namespace {

// Large enough for any datagram the kernel sends a socket that reads with it.
constexpr std::size_t receiveBytes = 64 * 1024;

std::uint64_t addressBits(std::uint8_t const (&a)[6]) {
   std::uint64_t v = 0;
   for (std::uint8_t b : a) v = v << 8 | b;
   return v;
}

std::uint64_t entryKey(std::uint64_t address, std::uint16_t vlan) { return address << 16 | vlan; }

Linkos::EthAddr addressOf(std::uint64_t key) {
   std::uint64_t const a = key >> 16;
   return Linkos::EthAddr(static_cast<Zel::U8>(a >> 40), static_cast<Zel::U8>(a >> 32),
                          static_cast<Zel::U8>(a >> 24), static_cast<Zel::U8>(a >> 16),
                          static_cast<Zel::U8>(a >> 8), static_cast<Zel::U8>(a));
}

}  // namespace

bool kernelHasBridges() {
   struct stat st {};
   return ::stat("/sys/module/bridge", &st) == 0;
}

KernelFdb::KernelFdb(std::vector<FollowedBridge> bridges, NetlinkSocket* socket, Say say)
    : socket_(socket), say_(std::move(say)), buffer_(receiveBytes / 4) {
   for (auto& f : bridges) {
      Bridge b;
      b.name = f.name;
      b.table = f.table;
      bridges_.push_back(std::move(b));
   }
}

KernelFdb::~KernelFdb() = default;

void KernelFdb::resync() {
   if (!socket_) return;
   if (phase_ != Phase::idle) {
      again_ = true;
      return;
   }
   startDump();
}

void KernelFdb::startDump() {
   again_ = false;
   ++resyncs_;
   linksSeen_.clear();
   phase_ = Phase::links;
   dumpSeq_ = socket_->dumpLinks();
}

std::optional<std::string> KernelFdb::problem(std::size_t i) const {
   Bridge const& b = bridges_.at(i);
   if (b.ifindex != 0) return std::nullopt;
   for (auto const& [ifindex, l] : links_) {
      if (l.name == b.name) {
         return b.name + " is not a bridge but " +
                (l.kind.empty() ? std::string("a plain device") : "a " + l.kind + " device");
      }
   }
   if (!kernelHasBridges()) {
      return "this kernel has no bridge support (no bridge module is loaded; 'modprobe bridge' "
             "loads it)";
   }
   return "no bridge named " + b.name + " ('ip link show type bridge' lists the bridges)";
}

void KernelFdb::poll(Zel::Seconds now, std::size_t maxDatagrams) {
   auto const into =
       std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size() * 4);
   for (std::size_t i = 0; socket_ && i < maxDatagrams; ++i) {
      NetlinkSocket::Received const r = socket_->receive(into);
      if (r.overrun) {
         overrun();
         continue;
      }
      if (r.bytes == 0) break;
      datagramIs(into.first(r.bytes));
   }
   batchEnd(now);
}

ParseCounts KernelFdb::datagramIs(std::span<std::uint8_t const> bytes) {
   ParseCounts const c = parseDatagram(bytes, *this);
   malformed_ += c.malformed;
   return c;
}

void KernelFdb::overrun() {
   ++overruns_;
   // Once for each time the tables were whole, not for every drop of a burst.
   if (say_ && synced()) {
      say_(
          "the kernel dropped netlink messages (its receive buffer was full); reading the "
          "tables again");
   }
   resync();
}

KernelFdb::Bridge* KernelFdb::bridgeAt(int ifindex) {
   if (ifindex == 0) return nullptr;
   for (auto& b : bridges_) {
      if (b.ifindex == ifindex) return &b;
   }
   return nullptr;
}

void KernelFdb::neighIs(NeighMessage const& m) {
   std::uint64_t const address = addressBits(m.address);
   bool const dumping = phase_ == Phase::neighbours;
   if (m.master == 0) {
      // A device's own list: only a tunnel's remote destinations matter, for the kind of the
      // bridge's entries on that device.
      if (m.destination.empty()) return;
      Remotes& remotes = dumping ? dumpedRemotes_ : remotes_;
      auto const key = std::make_tuple(m.ifindex, address, std::string(m.destination));
      bool const changed = m.deleted ? remotes.erase(key) > 0 : remotes.insert(key).second;
      if (changed && !dumping) remoteChanged(m.ifindex, address);
      return;
   }
   Bridge* b = bridgeAt(m.master);
   if (!b) return;
   std::uint64_t const key = entryKey(address, m.vlan);
   Entries& entries = dumping ? b->dumped : b->entries;
   if (m.deleted) {
      entries.erase(key);
   } else {
      entries[key] = KernelEntry{m.ifindex, m.vlan, m.state, m.flags, m.extFlags};
   }
   if (!dumping) b->dirty.push_back(key);
}

void KernelFdb::remoteChanged(int ifindex, std::uint64_t address) {
   for (auto& b : bridges_) {
      if (b.ports.find(ifindex) == b.ports.end()) continue;
      for (auto it = b.entries.lower_bound(entryKey(address, 0));
           it != b.entries.end() && (it->first >> 16) == address; ++it) {
         b.dirty.push_back(it->first);
      }
   }
}

bool KernelFdb::hasRemote(int ifindex, std::uint64_t address) const {
   auto it = remotes_.lower_bound(std::make_tuple(ifindex, address, std::string()));
   return it != remotes_.end() && std::get<0>(*it) == ifindex && std::get<1>(*it) == address;
}

void KernelFdb::linkIs(LinkMessage const& m) {
   linksChanged_ = true;
   if (m.deleted) {
      links_.erase(m.ifindex);
      linksSeen_.erase(m.ifindex);
      // The number may come back as another device; its old destinations are not its own.
      for (Remotes* r : {&remotes_, &dumpedRemotes_}) {
         r->erase(r->lower_bound(std::make_tuple(m.ifindex, std::uint64_t(0), std::string())),
                  r->lower_bound(std::make_tuple(m.ifindex + 1, std::uint64_t(0), std::string())));
      }
      return;
   }
   if (phase_ == Phase::links) linksSeen_.insert(m.ifindex);
   Link& l = links_[m.ifindex];
   if (!m.name.empty()) l.name = m.name;
   l.master = m.master;
   l.kind = m.kind;
   if (m.vlanFiltering) l.vlanFiltering = *m.vlanFiltering;
}

void KernelFdb::dumpDone(std::uint32_t seq) {
   if (seq != dumpSeq_ || phase_ == Phase::idle) return;
   if (phase_ == Phase::links) {
      // What the dump did not list (and no notification named since) is gone.
      for (auto it = links_.begin(); it != links_.end();) {
         it = linksSeen_.count(it->first) ? std::next(it) : links_.erase(it);
      }
      linksChanged_ = true;
      resolve(0);
      for (auto& b : bridges_) b.dumped.clear();
      dumpedRemotes_.clear();
      phase_ = Phase::neighbours;
      dumpSeq_ = socket_->dumpNeighbours();
      return;
   }
   phase_ = Phase::idle;
   if (again_) {
      startDump();
      return;
   }
   for (auto& b : bridges_) {
      if (b.ifindex == 0) continue;
      b.entries.swap(b.dumped);
      b.dumped.clear();
      b.allDirty = true;
   }
   remotes_.swap(dumpedRemotes_);
   dumpedRemotes_.clear();
   firstSync_ = false;
}

void KernelFdb::dumpInterrupted(std::uint32_t seq) {
   if (seq == dumpSeq_ && phase_ != Phase::idle) again_ = true;
}

void KernelFdb::requestFailed(std::uint32_t seq, int error) {
   if (seq != dumpSeq_ || phase_ == Phase::idle) return;
   // The kernel could not queue the dump's first part; it goes on when the socket is read, but
   // whatever was dropped meanwhile needs the next one.
   if (error == ENOBUFS) {
      again_ = true;
      return;
   }
   throw Failure(std::string("the kernel refused to list its ") +
                 (phase_ == Phase::links ? "interfaces" : "forwarding entries") + ": " +
                 std::strerror(error));
}

// Which interface each followed bridge is now, and its ports; a bridge that went empties its
// status, one that came is dumped.
void KernelFdb::resolve(Zel::Seconds now) {
   linksChanged_ = false;
   bool dumpAgain = false;
   for (auto& b : bridges_) {
      int found = 0;
      for (auto const& [ifindex, l] : links_) {
         if (l.name == b.name && l.kind == "bridge") found = ifindex;
      }
      if (found != b.ifindex) {
         if (b.ifindex != 0) {
            b.entries.clear();
            b.dumped.clear();
            b.dirty.clear();
            b.ports.clear();
            b.portsShown.clear();
            b.allDirty = false;
            b.table->clear(now);
            if (say_) say_("bridge " + b.name + " is gone; its status is empty until it is back");
         }
         b.ifindex = found;
         if (found != 0) {
            if (!firstSync_ && say_) say_("bridge " + b.name + " is back; following it again");
            dumpAgain = true;
         }
      }
      if (b.ifindex == 0) continue;
      Link const& bl = links_.at(b.ifindex);
      if (bl.vlanFiltering != b.vlanFiltering) {
         b.vlanFiltering = bl.vlanFiltering;
         b.allDirty = true;
      }
      std::map<int, Port> ports;
      for (auto const& [ifindex, l] : links_) {
         if (l.master != b.ifindex) continue;
         if (std::optional<Linkos::IntfId> const intf = portName(b, ifindex, l.name)) {
            ports[ifindex] = Port{*intf, l.kind == "vxlan"};
         }
      }
      if (ports != b.ports) {
         b.ports.swap(ports);
         b.allDirty = true;
      }
   }
   // A bridge that came needs its entries: a dump of the neighbours, unless one is about to
   // start (the interfaces were just dumped); one under way may have passed it already.
   if (dumpAgain && phase_ != Phase::links) resync();
}

std::optional<Linkos::IntfId> KernelFdb::portName(Bridge const& b, int ifindex,
                                                  std::string const& name) {
   try {
      Zel::Expect const expected(Zel::Exception::rangeId);
      return Linkos::IntfId(Zel::String8(name));
   } catch (Zel::RangeException const& e) {
      // Linux takes control characters in a name, the tree does not; and the table of names
      // the tree may hold is bounded.
      if (refusedPorts_.insert({ifindex, name}).second && say_) {
         say_("port " + std::to_string(ifindex) + " of bridge " + b.name +
              " is left out of its status, with its entries: " + e.message().stdString());
      }
      return std::nullopt;
   }
}

std::optional<MacEntry> KernelFdb::project(Bridge const& b, std::uint64_t key,
                                           KernelEntry const& e) const {
   MacEntry m;
   // Without VLAN filtering every entry is in the one database; with it, an entry without a
   // VLAN (an interface's own address, kept for untagged use) is in none, fid 0.
   m.fid = Bridging::Fid(b.vlanFiltering ? e.vlan : 1);
   m.address = addressOf(key);
   bool remote = false;
   if (e.ifindex == b.ifindex) {
      m.own = true;
      m.intf = Linkos::IntfId(b.name);
   } else {
      auto p = b.ports.find(e.ifindex);
      // An entry on a device that is not (or not yet, as far as its link messages go) a port.
      if (p == b.ports.end()) return std::nullopt;
      m.intf = p->second.intf;
      remote = p->second.vxlan && hasRemote(e.ifindex, key >> 16);
   }
   m.etype = entryTypeOf(KernelFdbFacts{e.state, e.flags, e.extFlags, remote});
   return m;
}

void KernelFdb::update(Bridge& b, Zel::Seconds now) {
   MacTableStatus& t = *b.table;
   std::set<Linkos::IntfId> wanted;
   for (auto const& [ifindex, p] : b.ports) wanted.insert(p.intf);
   for (Linkos::IntfId const& p : wanted) {
      if (b.portsShown.insert(p).second) t.portIs(p);
   }
   auto apply = [&](std::uint64_t key) {
      auto it = b.entries.find(key);
      std::optional<MacEntry> const e =
          it == b.entries.end() ? std::nullopt : project(b, key, it->second);
      if (e) {
         t.entryIs(key, *e, now);
      } else {
         t.entryDel(key, now);
      }
   };
   if (b.allDirty) {
      for (MacTableStatus::Key k : t.keys()) {
         if (b.entries.find(k) == b.entries.end()) t.entryDel(k, now);
      }
      for (auto const& [key, e] : b.entries) apply(key);
   } else {
      for (std::uint64_t k : b.dirty) apply(k);
   }
   b.dirty.clear();
   b.allDirty = false;
   for (auto it = b.portsShown.begin(); it != b.portsShown.end();) {
      if (wanted.count(*it)) {
         ++it;
         continue;
      }
      t.portDel(*it, now);
      it = b.portsShown.erase(it);
   }
}

void KernelFdb::batchEnd(Zel::Seconds now) {
   // Half a dump of the interfaces would make the bridges it has not listed yet look gone.
   if (linksChanged_ && phase_ != Phase::links) resolve(now);
   for (auto& b : bridges_) {
      if (b.ifindex != 0) update(b, now);
      b.table->batchEnd();
   }
}

}  // namespace HostwatchTool

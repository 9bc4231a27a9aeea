// Keeps a Hostwatch::Status equal to a MAC address table that a source reports entry by entry:
// the kernel's forwarding database of a Linux bridge today, any other table (a switch SDK's)
// tomorrow. The source says what each entry is now (entryIs, entryDel, portIs, portDel); this
// class turns every real difference into the counters, the events and the event logs of the
// scopes it concerns.
//
// An entry counts under the root, and unless it is the table's own (an address of the bridge
// itself) under its fid and its interface too. Each MAC counter counts the entries currently of
// its kind. A new entry is an add event, a removed one a remove event, one on another interface
// a move event (with both interfaces and both entry types), one of another kind on the same
// interface an other event; an entry whose fid changes is removed from the old fid and added to
// the new one. Every scope keeps its newest logMax events (logFirst to logLast, numbered from 1
// and skipping 0 when they wrap), and its version rises once per batch that changed it.
//
// The rule: call batchEnd() after each batch of changes (one read of the source); an entryIs
// that repeats what the table holds changes nothing, so a source may report a whole table again
// and only its differences count.
#pragma once

#include <Hostwatch/Status.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace HostwatchTool {

struct MacEntry {
   Bridging::Fid fid;
   Linkos::EthAddr address;
   // The interface the entry points at; for the table's own entries, the table's own interface
   // (a bridge's own name), which has no IntfStatus.
   Linkos::IntfId intf;
   bool own = false;
   Bridging::EntryType etype = Bridging::EntryType::unknown;

   bool operator==(MacEntry const& o) const {
      return fid == o.fid && address == o.address && intf == o.intf && own == o.own &&
             etype == o.etype;
   }
};

class MacTableStatus {
public:
   // The source's own identity of an entry (for the kernel: its VLAN and address).
   using Key = std::uint64_t;

   explicit MacTableStatus(Zel::Ptr<Hostwatch::Status> status);

   Hostwatch::Status& status() const { return *status_; }
   std::size_t entryCount() const { return entries_.size(); }
   MacEntry const* entry(Key key) const;
   std::vector<Key> keys() const;

   // A port with no entries yet has its IntfStatus too.
   void portIs(Linkos::IntfId port);
   // Removes the port's remaining entries (remove events), then its IntfStatus.
   void portDel(Linkos::IntfId port, Zel::Seconds now);
   void entryIs(Key key, MacEntry const& e, Zel::Seconds now);
   void entryDel(Key key, Zel::Seconds now);
   // The table has gone: every entry is removed, and every port and fid with it.
   void clear(Zel::Seconds now);
   // Raises the version of every scope the batch changed, once.
   void batchEnd();

private:
   using Scope = Hostwatch::GeneralStatus;

   void scopesOf(MacEntry const& e, std::vector<Scope*>& into);
   void apply(MacEntry const* was, MacEntry const* now, Zel::Seconds time);
   void record(Scope& s, Hostwatch::MacEvent const& e);
   void touch(Scope& s);

   Zel::Ptr<Hostwatch::Status> status_;
   std::unordered_map<Key, MacEntry> entries_;
   std::vector<Zel::Ptr<Scope>> touched_;
};

}  // namespace HostwatchTool

// The numbers of a mirrored status tree at one moment, as the exporter serves them: the
// eighteen counters of the switch and of every interface and fid, and whether the mirror was
// in sync when they were taken.
//
// A snapshot is plain data, copied out of the tree on the thread that owns the tree, so that
// the threads that answer scrapes read it while the tree goes on changing. The rule: take one
// only where the tree is whole (the mirror in sync and no transaction of the publisher half
// applied); a snapshot that is not `up` holds no counters at all, since a copy that is out of
// sync says nothing true about the switch now.
#pragma once

#include <Hostwatch/GeneralStatus.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace HostwatchTool {

class MetricsSnapshot {
public:
   // An empty snapshot: not up, no counters.
   MetricsSnapshot() = default;
   // The counters of `status` and of its children, now; up.
   explicit MetricsSnapshot(Hostwatch::GeneralStatus const& status);

   bool up() const { return up_; }
   // Connections of the mirror that reached sync so far (a counter of the exporter's own).
   std::uint64_t syncs() const { return syncs_; }
   void syncsIs(std::uint64_t n) { syncs_ = n; }

   // The counters of the switch, of each interface and of each fid, in the order of
   // counterAttrs() (StatusView.h). Interfaces come in natural order of their names, fids by
   // number, as the other views list them.
   std::span<std::uint64_t const> switchCounters() const { return counters(0); }
   std::size_t interfaceCount() const { return interfaces_.size(); }
   std::string const& interfaceName(std::size_t i) const { return interfaces_[i]; }
   std::span<std::uint64_t const> interfaceCounters(std::size_t i) const { return counters(1 + i); }
   std::size_t fidCount() const { return fids_.size(); }
   std::uint16_t fid(std::size_t i) const { return fids_[i]; }
   std::span<std::uint64_t const> fidCounters(std::size_t i) const {
      return counters(1 + interfaces_.size() + i);
   }

private:
   std::span<std::uint64_t const> counters(std::size_t entity) const;
   void add(Hostwatch::GeneralStatus const& s);

   bool up_ = false;
   std::uint64_t syncs_ = 0;
   std::vector<std::string> interfaces_;
   std::vector<std::uint16_t> fids_;
   // Every entity's counters one after the other: the switch, the interfaces, the fids.
   std::vector<std::uint64_t> counters_;
};

}  // namespace HostwatchTool

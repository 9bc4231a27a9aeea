/*
 * Copies a status tree's counters into one flat array, entity after entity, so that position alone
 * tells whose they are.
 */
#include "exporter/MetricsSnapshot.h"

#include "status/StatusView.h"

namespace HostwatchTool {

MetricsSnapshot::MetricsSnapshot(Hostwatch::GeneralStatus const& status) : up_(true) {
   auto const interfaces = interfacesInOrder(status);
   auto const fids = fidsInOrder(status);
   counters_.reserve((1 + interfaces.size() + fids.size()) * counterAttrs().size());
   add(status);
   interfaces_.reserve(interfaces.size());
   for (auto const* intf : interfaces) {
      interfaces_.emplace_back(intf->intfId().nameView());
      add(*intf);
   }
   fids_.reserve(fids.size());
   for (auto const* fid : fids) {
      fids_.push_back(fid->fid().value());
      add(*fid);
   }
}

void MetricsSnapshot::add(Hostwatch::GeneralStatus const& s) {
   for (CounterAttr const& c : counterAttrs()) counters_.push_back(c.read(s));
}

// With 18 counters each and two interfaces, the switch starts at 0, the interfaces at 18 and 36,
// and the first fid, entity 3, at 54.
std::span<std::uint64_t const> MetricsSnapshot::counters(std::size_t entity) const {
   std::size_t const n = counterAttrs().size();
   return std::span<std::uint64_t const>(counters_).subspan(entity * n, n);
}

}  // namespace HostwatchTool

/*
 * Turns one snapshot into the list of metric families that a scrape returns. Two families about
 * the exporter itself come first; while the snapshot is up, the switch, the interfaces and the
 * fids follow, each through a ScopeFamilies that is sized, filled entity by entity and then
 * emptied into the result. Counters are matched to their names by position alone, so the tables
 * here must keep the order in which the snapshot stores them.
 */
#include "exporter/MetricFamilies.h"

#include <array>
#include <span>
#include <string>

#include "Utf8.h"
#include "status/StatusView.h"

namespace HostwatchTool {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Where a status entity sits, and how its metrics are told apart from the others'.
struct Scope {
   char const* prefix;
   char const* label;  // null for the switch
   char const* where;  // for the help texts
};
constexpr Scope switchScope{"hostwatch_", nullptr, "on the switch"};
constexpr Scope intfScope{"hostwatch_intf_", "intf", "on an interface"};
constexpr Scope fidScope{"hostwatch_fid_", "fid", "in a forwarding database"};

// counterAttrs() holds the fourteen MAC counters in the order of the entry types they count,
// then the four event counters in this order.
constexpr std::size_t macCounters = Bridging::entryTypeMaxNamed;
struct EventMetric {
   char const* name;
   char const* help;
};
// The position is the link to the data: entry e is read from counters[macCounters + e], so
// reordering this table alone would publish values under the wrong names.
constexpr std::array<EventMetric, 4> eventMetrics{{
    {"add_events_total", "MAC addresses added"},
    {"remove_events_total", "MAC addresses removed"},
    {"move_events_total", "MAC addresses moved to another interface"},
    {"other_events_total", "Other changes of MAC addresses (of their entry type)"},
}};

// The `kind` of each MAC counter: the entry type it counts.
std::array<std::string, macCounters> const& kinds() {
   // Built on the first call and then shared; C++ makes the initialisation of a local static safe
   // when two scrapes arrive together.
   static std::array<std::string, macCounters> const k = [] {
      std::array<std::string, macCounters> names;
      for (std::size_t i = 0; i < macCounters; ++i) {
         // Entry types are numbered from 1 and counters from 0, so counter 0 belongs to type 1.
         names[i] = entryTypeText(Bridging::EntryTypeInstance(static_cast<Zel::U32>(i + 1)));
      }
      return names;
   }();
   return k;
}

// The families of one scope, filled entity by entity.
class ScopeFamilies {
public:
   // Prepares the families with name, help and type but no samples. Every entity adds one sample
   // per kind to the gauge, so three interfaces reserve 3 * 14 = 42, and one sample to each event
   // family.
   ScopeFamilies(Scope const& scope, std::size_t entities) : scope_(scope) {
      macs_ = {std::string(scope.prefix) + "macs",
               std::string("MAC addresses ") + scope.where + ", by kind (entry type)",
               MetricType::Gauge,
               {}};
      macs_.metric.reserve(entities * macCounters);
      for (std::size_t e = 0; e < eventMetrics.size(); ++e) {
         events_[e] = {std::string(scope.prefix) + eventMetrics[e].name,
                       std::string(eventMetrics[e].help) + " " + scope.where,
                       MetricType::Counter,
                       {}};
         events_[e].metric.reserve(entities);
      }
   }

   // One entity's counters; `key` is the value of the scope's label.
   void add(std::string const& key, std::span<std::uint64_t const> counters) {
      // `counters` must hold at least macCounters + 4 values, as nothing checks its length here.
      for (std::size_t k = 0; k < macCounters; ++k) {
         ClientMetric& m = macs_.metric.emplace_back();
         m.label.reserve(scope_.label ? 2 : 1);
         if (scope_.label) m.label.push_back({scope_.label, key});
         m.label.push_back({"kind", kinds()[k]});
         // Prometheus values are doubles, which hold integers exactly up to 2^53; larger counts
         // are rounded.
         m.gauge.value = static_cast<double>(counters[k]);
      }
      for (std::size_t e = 0; e < eventMetrics.size(); ++e) {
         ClientMetric& m = events_[e].metric.emplace_back();
         if (scope_.label) m.label.push_back({scope_.label, key});
         m.counter.value = static_cast<double>(counters[macCounters + e]);
      }
   }

   // Leaves the families moved from, so it is the last call on the object. The gauge goes first,
   // then the events in table order.
   void moveTo(std::vector<MetricFamily>& out) {
      out.push_back(std::move(macs_));
      for (MetricFamily& f : events_) out.push_back(std::move(f));
   }

private:
   // Held by reference, so the scope must outlive this object; the constants above do.
   Scope const& scope_;
   MetricFamily macs_;
   std::array<MetricFamily, eventMetrics.size()> events_;
};

// The value goes into the member that matches the type, as the serializer reads only that one.
MetricFamily single(char const* name, char const* help, MetricType type, double value) {
   ClientMetric m;
   (type == MetricType::Counter ? m.counter.value : m.gauge.value) = value;
   return {name, help, type, {m}};
}

}  // namespace

std::vector<MetricFamily> metricFamilies(MetricsSnapshot const& s) {
   std::vector<MetricFamily> out;
   out.push_back(single("hostwatch_up",
                        "Whether the mirror is in sync with the publisher; the status metrics are "
                        "served only while it is 1",
                        MetricType::Gauge, s.up() ? 1 : 0));
   out.push_back(single("hostwatch_syncs_total",
                        "Connections to the publisher that reached sync since the exporter started",
                        MetricType::Counter, static_cast<double>(s.syncs())));
   if (!s.up()) return out;

   ScopeFamilies sw(switchScope, 1);
   // The key is not used, because the switch's scope has no label to carry it.
   sw.add({}, s.switchCounters());
   sw.moveTo(out);
   ScopeFamilies intfs(intfScope, s.interfaceCount());
   for (std::size_t i = 0; i < s.interfaceCount(); ++i) {
      intfs.add(utf8Valid(s.interfaceName(i)), s.interfaceCounters(i));
   }
   // With no interfaces the families are still handed over, just without samples.
   intfs.moveTo(out);
   ScopeFamilies fids(fidScope, s.fidCount());
   for (std::size_t i = 0; i < s.fidCount(); ++i) {
      fids.add(std::to_string(s.fid(i)), s.fidCounters(i));
   }
   fids.moveTo(out);
   return out;
}

}  // namespace HostwatchTool

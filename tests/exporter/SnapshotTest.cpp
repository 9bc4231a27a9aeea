// A snapshot keeps the moment it was taken while the tree goes on, and the metrics made from it
// come in a fixed order: the families, then the children as people read them.
#include <Hostwatch/Status.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exporter/MetricFamilies.h"
#include "exporter/MetricsSnapshot.h"

namespace {

using HostwatchTool::metricFamilies;
using HostwatchTool::MetricsSnapshot;

Linkos::IntfId intf(char const* name) { return Linkos::IntfId(Zel::String8(name)); }

// The result refers into `all`, so the caller must keep that vector alive. A missing family
// throws, which fails the test by name instead of handing back an empty family.
prometheus::MetricFamily const& family(std::vector<prometheus::MetricFamily> const& all,
                                       std::string const& name) {
   for (auto const& f : all) {
      if (f.name == name) return f;
   }
   throw std::runtime_error("no family " + name);
}

// The value of `label` in each sample of the family, in order.
std::vector<std::string> labelValues(prometheus::MetricFamily const& f, std::string const& label) {
   // A sample without the label adds nothing, so a position here equals the sample's index only
   // when every sample carries the label.
   std::vector<std::string> out;
   for (auto const& m : f.metric) {
      for (auto const& l : m.label) {
         if (l.name == label) out.push_back(l.value);
      }
   }
   return out;
}

TEST(Snapshot, KeepsItsMomentWhileTheTreeChanges) {
   Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   sw->addEventsIs(3);
   sw->intfStatusIs(intf("Ethernet1"))->peerStaticMacsIs(4);
   sw->fdbStatusIs(Bridging::Fid(9))->moveEventsIs(5);
   MetricsSnapshot const snapshot(*sw);
   // Taken before the tree changes, as the reference for the second conversion of the same
   // snapshot below.
   auto const before = metricFamilies(snapshot);

   // One change of each sort: a counter of the root, a value of an existing child, a new child and
   // a removed child.
   sw->addEventsIs(30);
   sw->intfStatusIs(intf("Ethernet1"))->peerStaticMacsIs(40);
   sw->intfStatusIs(intf("Ethernet2"));
   sw->fdbStatusDel(Bridging::Fid(9));

   // The tree now has two interfaces and no fid; the snapshot must still count one of each.
   ASSERT_EQ(snapshot.interfaceCount(), 1u);
   ASSERT_EQ(snapshot.fidCount(), 1u);
   auto const after = metricFamilies(snapshot);
   // The sizes are asserted before the loops index both sides by the same position.
   ASSERT_EQ(after.size(), before.size());
   for (std::size_t i = 0; i < after.size(); ++i) {
      ASSERT_EQ(after[i].metric.size(), before[i].metric.size()) << after[i].name;
      for (std::size_t m = 0; m < after[i].metric.size(); ++m) {
         // Both fields are compared whatever the family's type; the one a family does not use is
         // expected to be the same on both sides.
         EXPECT_EQ(after[i].metric[m].gauge.value, before[i].metric[m].gauge.value);
         EXPECT_EQ(after[i].metric[m].counter.value, before[i].metric[m].counter.value);
      }
   }
   // Comparing before with after would also pass if both were wrong, so two values are checked
   // outright: 3 and not 30, and 5 for the fid that has since been deleted.
   EXPECT_EQ(family(after, "hostwatch_add_events_total").metric.at(0).counter.value, 3);
   EXPECT_EQ(family(after, "hostwatch_fid_move_events_total").metric.at(0).counter.value, 5);
}

TEST(Snapshot, ChildrenComeInNaturalOrderOfNamesAndFidsByNumber) {
   Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   // Created out of order on purpose. Sorted as plain text, Ethernet10 would come before
   // Ethernet2.
   for (char const* name : {"Ethernet10", "Ethernet2", "Ethernet1", "Port-Channel3"}) {
      sw->intfStatusIs(intf(name));
   }
   // As text these would sort 1, 100, 4094, 7; the expected order below is numeric.
   for (Zel::U16 fid : {4094, 7, 100, 1}) sw->fdbStatusIs(Bridging::Fid(fid));
   auto const families = metricFamilies(MetricsSnapshot(*sw));

   EXPECT_EQ(labelValues(family(families, "hostwatch_intf_add_events_total"), "intf"),
             (std::vector<std::string>{"Ethernet1", "Ethernet2", "Ethernet10", "Port-Channel3"}));
   EXPECT_EQ(labelValues(family(families, "hostwatch_fid_other_events_total"), "fid"),
             (std::vector<std::string>{"1", "7", "100", "4094"}));
   // Each child's fourteen kinds together, in the order of the entry types.
   auto const kinds = labelValues(family(families, "hostwatch_intf_macs"), "kind");
   // Four interfaces with 14 samples each make 56. Samples 0 to 13 belong to Ethernet1, so index
   // 14 starts the kinds again for the second interface in natural order, Ethernet2.
   ASSERT_EQ(kinds.size(), 4u * 14);
   EXPECT_EQ(kinds[0], "learnedDynamic");
   EXPECT_EQ(kinds[13], "peerReceivedRemote");
   EXPECT_EQ(kinds[14], "learnedDynamic");
   EXPECT_EQ(labelValues(family(families, "hostwatch_intf_macs"), "intf")[14], "Ethernet2");
}

TEST(Snapshot, OneThatIsNotUpHasOnlyTheExportersOwnMetrics) {
   // Built without a tree, so the snapshot is not up, yet it still carries a sync count.
   MetricsSnapshot down;
   down.syncsIs(3);
   auto const families = metricFamilies(down);
   // The tree's families are left out altogether, not reported as zeros.
   ASSERT_EQ(families.size(), 2u);
   EXPECT_EQ(families[0].name, "hostwatch_up");
   EXPECT_EQ(families[0].type, prometheus::MetricType::Gauge);
   EXPECT_EQ(families[0].metric.at(0).gauge.value, 0);
   EXPECT_EQ(families[1].name, "hostwatch_syncs_total");
   EXPECT_EQ(families[1].type, prometheus::MetricType::Counter);
   EXPECT_EQ(families[1].metric.at(0).counter.value, 3);

   Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   // The contrast to the case above: a snapshot made from a tree, even one without children,
   // reports up as 1, still in the first family.
   EXPECT_EQ(metricFamilies(MetricsSnapshot(*sw)).at(0).metric.at(0).gauge.value, 1);
}

}  // namespace

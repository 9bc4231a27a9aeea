// The metrics that `hostwatch export` serves, named by Prometheus's conventions, made from one
// snapshot of the mirror (MetricsSnapshot.h).
//
// Every name starts with "hostwatch_". The switch, each interface and each fid have the same
// metrics under their own names (hostwatch_macs, hostwatch_intf_macs, hostwatch_fid_macs, ...),
// so that a sum over one metric never adds the switch to its own parts. The MAC counters are a
// gauge with the label `kind` (the entry type: "learnedDynamic", ...), the event counters are
// counters ending in "_total", a child is told by the label `intf` (its name, with bytes that
// are not UTF-8 as U+FFFD) or `fid` (its number). README.md has the table.
//
// The rule: the families come in a fixed order, and the samples of a family in the order of the
// snapshot, so the same snapshot always gives the same text.
#pragma once

#include <prometheus/metric_family.h>

#include <vector>

#include "exporter/MetricsSnapshot.h"

namespace HostwatchTool {

std::vector<prometheus::MetricFamily> metricFamilies(MetricsSnapshot const& snapshot);

}  // namespace HostwatchTool

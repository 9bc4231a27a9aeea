// Where the thread that owns the mirror leaves the latest snapshot of it for the threads of
// the HTTP server, which turn it into metrics on every scrape.
//
// A scrape copies no more than a reference under the lock, so neither side waits for the
// other's work: the mirror's thread never waits for a slow scraper, and a scrape costs the
// mirror nothing. The rule: snapshotIs() on the mirror's thread, Collect() on any thread; the
// board holds a snapshot from the start (an empty one, not up).
#pragma once

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <memory>
#include <mutex>
#include <vector>

#include "exporter/MetricsSnapshot.h"

namespace HostwatchTool {

class MetricsBoard : public prometheus::Collectable {
public:
   MetricsBoard();

   void snapshotIs(std::shared_ptr<MetricsSnapshot const> snapshot);
   std::shared_ptr<MetricsSnapshot const> snapshot() const;

   // The metrics of the latest snapshot (MetricFamilies.h).
   std::vector<prometheus::MetricFamily> Collect() const override;

private:
   mutable std::mutex mutex_;
   std::shared_ptr<MetricsSnapshot const> snapshot_;
};

}  // namespace HostwatchTool

#include "exporter/MetricsBoard.h"

#include "exporter/MetricFamilies.h"

namespace HostwatchTool {

MetricsBoard::MetricsBoard() : snapshot_(std::make_shared<MetricsSnapshot const>()) {}

void MetricsBoard::snapshotIs(std::shared_ptr<MetricsSnapshot const> snapshot) {
   std::lock_guard<std::mutex> const lock(mutex_);
   // The one it replaces may go here, on the mirror's thread, or with the last scrape that reads
   // it, on that scrape's.
   snapshot_.swap(snapshot);
}

std::shared_ptr<MetricsSnapshot const> MetricsBoard::snapshot() const {
   std::lock_guard<std::mutex> const lock(mutex_);
   return snapshot_;
}

std::vector<prometheus::MetricFamily> MetricsBoard::Collect() const {
   return metricFamilies(*snapshot());
}

}  // namespace HostwatchTool

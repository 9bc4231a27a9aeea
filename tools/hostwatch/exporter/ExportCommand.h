// `hostwatch export`: keeps a live copy of a publisher's status (LiveCopy.h), as `mirror` does,
// and serves its counters to Prometheus on GET /metrics (MetricsServer.h) until SIGINT or
// SIGTERM. The mirror's loop runs on the main thread and leaves snapshots of the copy
// (MirrorSampler.h) on a board that the HTTP server's threads read.
//
// The rule: only what cannot be served, or a peer that is not a hostwatch publisher, ends it
// with a failure; a publisher that is missing or goes away is waited for, with hostwatch_up 0.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace HostwatchTool {

int runExport(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

}  // namespace HostwatchTool

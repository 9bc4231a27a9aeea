// `hostwatch agent`: follows the forwarding databases of Linux bridges and serves a status tree
// per bridge on a Unix socket, as `hostwatch publish` serves its simulated switch.
//
// It checks its privilege, reads the kernel's tables whole (so that a bridge that is not there
// fails before anything is served), listens, prints a line per bridge, and from then on applies
// what the kernel reports, a batch per read, while serving every subscriber. SIGINT or SIGTERM
// ends it: the subscribers' connections close and the socket is removed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace HostwatchTool {

int runAgent(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

// Whether this process may size its netlink buffer past the system's limit (CAP_NET_ADMIN in
// its effective set, which root has unless it was taken away).
bool hasNetAdmin();

}  // namespace HostwatchTool

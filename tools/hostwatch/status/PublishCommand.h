// `hostwatch publish`: owns the status of a simulated switch and serves it on a Unix socket.
//
// It applies the first --changes events, listens on the socket (owner-only), prints the tree if
// asked, and from then on serves every subscriber that connects (each gets the whole tree, then
// every change) while the simulation steps on a timer of the loop at --rate. SIGINT or SIGTERM
// ends it: the subscribers' connections close and the socket is removed.
//
// The rule: nothing is printed unless the socket is ready, so a script that has read the tree
// may connect at once; a socket that cannot be served fails before anything is printed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace HostwatchTool {

int runPublish(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

}  // namespace HostwatchTool

// `hostwatch show`: connects to a publisher, takes one full copy of its status, prints it as
// text or JSON and exits.
//
// The rule: it prints only a copy it can vouch for: the publisher has said it sent everything
// it owed, on a connection still open, and no message of it was refused. Anything else (nothing
// serving, a peer that is not a hostwatch publisher, a connection that ends early, no full copy
// within the timeout) is a Failure that says which, with nothing printed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace HostwatchTool {

int runShow(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

}  // namespace HostwatchTool

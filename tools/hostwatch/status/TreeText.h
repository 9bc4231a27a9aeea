// The readable form of a whole status tree, as `hostwatch show` prints it: a summary line, the
// switch-wide counters, a table of the interfaces and one of the fids (their address and event
// counters and version), and the switch's event log, oldest first.
//
// The rule: like the JSON form, the text depends on the tree's contents only (children by key,
// events oldest first), and every name goes through shown(), so the terminal stays safe
// whatever a peer sent. Every counter of every child is in the JSON form; this one keeps a
// line per child.
#pragma once

#include <Hostwatch/Status.h>

#include <string>

namespace HostwatchTool {

std::string renderTreeText(Hostwatch::GeneralStatus const& status);

}  // namespace HostwatchTool

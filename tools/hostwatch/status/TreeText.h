// The readable form of a whole status tree, as `hostwatch show` prints it: a summary line, the
// switch-wide counters, a table of the interfaces and one of the fids (their address and event
// counters), and the switch's event log, oldest first. With --intf or --fid, only the children
// chosen, each followed by its own event log; with --children-only, no summary, counters or log
// of the switch.
//
// The rule: like the JSON form, the text depends on the tree's contents only (children by key,
// events oldest first) and on the options, and every name goes through shown(), so the terminal
// stays safe whatever a peer sent. Every counter of every child is in the JSON form; this one
// keeps a line per child.
#pragma once

#include <Hostwatch/Status.h>

#include <string>

#include "TimeText.h"
#include "status/ChildSelection.h"

namespace HostwatchTool {

struct TreeTextOptions {
   ChildSelection selection;
   TimeZone zone = TimeZone::local;
};

std::string renderTreeText(Hostwatch::GeneralStatus const& status,
                           TreeTextOptions const& options = {});

}  // namespace HostwatchTool

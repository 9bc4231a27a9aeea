// The command line of `hostwatch agent`: the bridges to follow, where and to whom to serve their
// status (as `hostwatch publish` takes it: ServingOptions.h), and the size of the netlink
// receive buffer.
//
// The rule: as for every subcommand (Options.h), a parse either returns options that are all
// in range or throws a UsageError that names the offending option and what it takes. "--help"
// wins over everything else that parses, a missing --socket included.
#pragma once

#include <string>
#include <vector>

#include "status/ServingOptions.h"

namespace HostwatchTool {

inline constexpr int defaultNetlinkBuffer = 4 * 1024 * 1024;
inline constexpr int minNetlinkBuffer = 1024;
inline constexpr int maxNetlinkBuffer = 1 << 30;

struct AgentOptions {
   bool help = false;
   std::vector<std::string> bridges;  // in the order given, each once
   ServeOptions serve;
   int netlinkBuffer = defaultNetlinkBuffer;
};

AgentOptions parseAgentOptions(std::vector<std::string> const& args);

extern char const agentUsage[];

}  // namespace HostwatchTool

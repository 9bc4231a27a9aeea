// The command line of `hostwatch agent`: the bridges to follow, where to serve their status,
// and the size of the netlink receive buffer.
//
// The rule: as for every subcommand (Options.h), a parse either returns options that are all
// in range or throws a UsageError that names the offending option and what it takes. "--help"
// wins over everything else that parses.
#pragma once

#include <string>
#include <vector>

#include "status/StatusServer.h"

namespace HostwatchTool {

inline constexpr char defaultAgentSocket[] = "/run/hostwatch-agent.sock";
inline constexpr int defaultNetlinkBuffer = 4 * 1024 * 1024;
inline constexpr int minNetlinkBuffer = 1024;
inline constexpr int maxNetlinkBuffer = 1 << 30;

inline ServeOptions agentServing() {
   ServeOptions o;
   o.socket = defaultAgentSocket;
   return o;
}

struct AgentOptions {
   bool help = false;
   std::vector<std::string> bridges;  // in the order given, each once
   ServeOptions serve = agentServing();
   int netlinkBuffer = defaultNetlinkBuffer;
};

AgentOptions parseAgentOptions(std::vector<std::string> const& args);

extern char const agentUsage[];

}  // namespace HostwatchTool

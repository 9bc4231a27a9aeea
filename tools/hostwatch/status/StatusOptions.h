// The command lines of the status subcommands: `publish` serves a simulated switch's status on a
// Unix socket, `show` prints one full copy of it, `mirror` keeps a live copy on the screen, and
// `demo` runs a publisher and a mirror together.
//
// The rule: as for every subcommand (Options.h), a parse either returns options that are all
// in range or throws a UsageError that names the offending option and what it takes; nothing
// is half-parsed. "--help" wins over everything else that parses, a missing --socket included.
// Options that take one value may be given once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "status/SwitchSimulator.h"

namespace HostwatchTool {

inline constexpr double maxRate = 1e6;
inline constexpr double maxTimeout = 3600;
inline constexpr std::uint64_t maxChanges = 1'000'000'000;
inline constexpr std::size_t maxConnectionsCap = 1'000'000;

struct PublishOptions {
   bool help = false;
   std::string socket;
   // Its rate is the pace of the simulated clock, which is `rate` unless that is 0.
   SimulatorConfig simulation;
   double rate = 10;           // events per second while serving; 0 for none
   std::uint64_t changes = 0;  // applied before serving
   bool print = false;
   unsigned mode = 0600;                 // the socket's permission bits
   std::optional<unsigned> group;        // the socket's group, when not the process's own
   std::size_t maxConnections = 1024;    // subscribers served at once
};

struct ShowOptions {
   bool help = false;
   std::string socket;
   bool json = false;
   double timeout = 10;  // seconds to wait for a full copy
};

struct MirrorOptions {
   bool help = false;
   std::string socket;
};

struct DemoOptions {
   bool help = false;
   SimulatorConfig simulation;
   std::uint64_t changes = 1000;
   double timeout = 30;  // seconds the mirror may take to match
};

PublishOptions parsePublishOptions(std::vector<std::string> const& args);
ShowOptions parseShowOptions(std::vector<std::string> const& args);
MirrorOptions parseMirrorOptions(std::vector<std::string> const& args);
DemoOptions parseDemoOptions(std::vector<std::string> const& args);

extern char const publishUsage[], showUsage[], mirrorUsage[], demoUsage[];

}  // namespace HostwatchTool

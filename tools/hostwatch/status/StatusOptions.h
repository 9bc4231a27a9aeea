// The command lines of the status subcommands: `publish` serves a simulated switch's status on a
// Unix socket, `show` prints one full copy of it, `mirror` keeps a live copy on the screen.
//
// The rule: as for every subcommand (Options.h), a parse either returns options that are all
// in range or throws a UsageError that names the offending option and what it takes; nothing
// is half-parsed. "--help" wins over everything else that parses, a missing --socket included.
// Options that take one value may be given once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status/SwitchSimulator.h"

namespace HostwatchTool {

inline constexpr double maxRate = 1e6;
inline constexpr std::uint64_t maxChanges = 1'000'000'000;

struct PublishOptions {
   bool help = false;
   std::string socket;
   SimulatorConfig simulation;
   std::uint64_t changes = 0;  // applied before serving
   bool print = false;
};

struct ShowOptions {
   bool help = false;
   std::string socket;
   bool json = false;
};

struct MirrorOptions {
   bool help = false;
   std::string socket;
};

PublishOptions parsePublishOptions(std::vector<std::string> const& args);
ShowOptions parseShowOptions(std::vector<std::string> const& args);
MirrorOptions parseMirrorOptions(std::vector<std::string> const& args);

extern char const publishSummary[], publishUsage[];
extern char const showSummary[], showUsage[];
extern char const mirrorSummary[], mirrorUsage[];

}  // namespace HostwatchTool

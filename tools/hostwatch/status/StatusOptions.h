// The command lines of the status subcommands: `publish` serves a simulated switch's status on a
// Unix socket, `show` prints one full copy of it, `mirror` keeps a live copy on the screen, and
// `demo` runs a publisher and a mirror together.
//
// The rule: as for every subcommand (Options.h), a parse either returns options that are all
// in range or throws a UsageError that names the offending option and what it takes; nothing
// is half-parsed. "--help" wins over everything else that parses, a missing --socket included.
// Options that take one value may be given once; --intf, --fid, --listen and --tls-writer as
// often as wanted. Without --socket (and, for publish, without --listen; for show and mirror,
// without --connect), the socket is the default of SocketPath.h. What publish serves on, and to
// whom, it takes as every serving command does (ServingOptions.h); the TCP options are
// Endpoint.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PeerCredentials.h"
#include "TimeText.h"
#include "status/ChildSelection.h"
#include "Endpoint.h"
#include "status/ServingOptions.h"
#include "status/SwitchSimulator.h"

namespace HostwatchTool {

inline constexpr double maxRate = 1e6;
inline constexpr double maxTimeout = 3600;
inline constexpr std::uint64_t maxChanges = 1'000'000'000;

struct PublishOptions {
   bool help = false;
   ServeOptions serve;
   // Its rate is the pace of the simulated clock, which is `rate` unless that is 0.
   SimulatorConfig simulation;
   double rate = 10;           // events per second while serving; 0 for none
   std::uint64_t changes = 0;  // applied before serving
   bool print = false;
   // The time of the first event, in microseconds since 1970; unset for "so that the --changes
   // events end now".
   std::optional<std::uint64_t> startTime;
};

struct ShowOptions {
   bool help = false;
   PublisherAddress publisher;
   bool json = false;
   bool compact = false;  // one line per JSON document
   double timeout = 10;   // seconds to wait for a full copy
   std::string root;      // the status to show; empty for the first
   ChildSelection selection;
   TimeZone zone = TimeZone::local;
};

struct MirrorOptions {
   bool help = false;
   PublisherAddress publisher;
   std::string root;  // the status to mirror; empty for the first
   ChildSelection selection;
   TimeZone zone = TimeZone::local;
};

struct DemoOptions {
   bool help = false;
   SimulatorConfig simulation;
   std::uint64_t changes = 1000;
   double timeout = 30;  // seconds the mirror may take to match
   // Passed on to the publisher.
   std::optional<std::uint64_t> startTime;
   TimeZone zone = TimeZone::local;
};

PublishOptions parsePublishOptions(std::vector<std::string> const& args);
ShowOptions parseShowOptions(std::vector<std::string> const& args);
MirrorOptions parseMirrorOptions(std::vector<std::string> const& args);
DemoOptions parseDemoOptions(std::vector<std::string> const& args);

extern char const publishUsage[], showUsage[], mirrorUsage[], demoUsage[];

}  // namespace HostwatchTool

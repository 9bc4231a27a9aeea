// The command line of `hostwatch export`: what to mirror, given as `hostwatch mirror` takes it
// (the words are handed to the mirror's parser, so the two commands take the same ones), and
// where to serve the metrics.
//
// The rule: as for every subcommand (Options.h), a parse either returns options that are all in
// range or throws a UsageError naming the offending option and what it takes. "--help" wins over
// everything else that parses, missing options included.
#pragma once

#include <string>
#include <vector>

#include "exporter/MetricsServer.h"
#include "status/StatusOptions.h"

namespace HostwatchTool {

struct ExportOptions {
   bool help = false;
   MirrorOptions mirrored;
   ListenAddress listen;
};

ExportOptions parseExportOptions(std::vector<std::string> const& args);

extern char const exportUsage[];

}  // namespace HostwatchTool

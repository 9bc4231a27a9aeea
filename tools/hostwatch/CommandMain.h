// The dispatch that the hostwatch programs share: the first word picks a subcommand from a
// table, and what the subcommand throws becomes one line on standard error and the exit status
// of ToolError.h.
//
// The rule: commandMain() writes nothing to standard output but what the subcommand or the
// help writes, and reports a standard output that cannot be written as a failure.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "Subcommand.h"

namespace HostwatchTool {

// `words` are the arguments after the program's name.
int commandMain(std::vector<std::string> const& words, std::span<Subcommand const> subcommands);

}  // namespace HostwatchTool

// The status subcommands (publish, show, mirror, demo) as the hostwatch command offers them.
//
// They run in a program of their own, hostwatch-status, which links the status library. The
// hostwatch command links only the runtime, so that `types` sees the types of the libraries it
// loads and of no other; it hands a status subcommand over to that program by exec, so the
// process (its id, its signals, its exit status) stays the one the caller started.
//
// The rule: execStatusProgram() passes the words on unchanged and returns only by throwing a
// Failure that says where the program was looked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace HostwatchTool {

extern char const publishSummary[], showSummary[], mirrorSummary[], demoSummary[];
extern char const agentSummary[];
extern char const exportSummary[];

// The status program next to this executable (a build tree), or where an installation puts it
// relative to bin/; empty when neither is there.
std::string statusProgramPath();

[[noreturn]] void execStatusProgram(std::string_view subcommand,
                                    std::vector<std::string> const& args);

}  // namespace HostwatchTool

// The two ways a subcommand of the hostwatch command fails, and the exit status of each.
//
// A UsageError means the command line itself is wrong (an unknown option, a missing argument);
// a Failure means the command line was fine but the work could not be done (a library that does
// not load, a type nobody described). The rule: throw one of these before writing anything to
// standard output, so that a failed run prints its one-line error and nothing else.
#pragma once

#include <stdexcept>

namespace HostwatchTool {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

class UsageError : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

// Standard output was closed by its reader (a pipe into `head`): the subcommand stops, cleans up
// as it unwinds, and the command ends quietly, as any command does whose pipe is gone.
class OutputClosed : public std::runtime_error {
public:
   OutputClosed() : std::runtime_error("standard output was closed") {}
};

}  // namespace HostwatchTool

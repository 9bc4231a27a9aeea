// Telling a reader that has gone from an output that failed.
//
// When the reader of a pipe goes away, a write fails with EPIPE (SIGPIPE is ignored while a
// SignalStop exists). That is no error to report: the subcommand throws OutputClosed and the
// command ends as a closed pipe ends any program. Every other write failure (a full disk) is a
// Failure that says what could not be written.
#pragma once

#include <iosfwd>
#include <string>

namespace HostwatchTool {

// Flushes `out`, which writes to standard output; throws OutputClosed or a Failure ("cannot write
// <what>: <reason>") if that fails.
void flushOrThrow(std::ostream& out, std::string const& what);

// Whether the reader of descriptor `fd` has gone (a pipe or socket whose other end is closed, a
// terminal that hung up). Never blocks; false for a file.
bool readerGone(int fd);

// Ends the process as a write to a closed pipe would have (by SIGPIPE), whatever this process
// did with that signal.
[[noreturn]] void endAsClosedPipe();

}  // namespace HostwatchTool

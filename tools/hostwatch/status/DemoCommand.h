// `hostwatch demo`, the command's main job: a publisher and a mirror of it, and the proof that
// they agree.
//
// It starts `publish --rate 0 --print` as a child process on a socket in a temporary
// directory, reads the tree the publisher printed, mirrors the publisher here as `mirror` does
// (frames on standard output), and succeeds once the copy's JSON form is byte for byte the
// printed tree: then it prints the copy as `show` does, stops the publisher with SIGTERM and
// checks that it ended cleanly and removed its socket.
//
// The rule: success means all of that happened; a copy that does not match in the time given
// is a Failure that shows the first line where the two trees differ.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace HostwatchTool {

int runDemo(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

// Where two texts first differ: "line N: expected '...', got '...'"; empty when they are equal.
std::string firstDifference(std::string const& expected, std::string const& got);

}  // namespace HostwatchTool

// Runs the built hostwatch command as a separate process, as a user or a script does, and
// captures what it printed and how it ended.
//
// The rule: the command gets exactly the given words, the test's environment and no standard
// input; a run that ends by a signal is reported as such, never as an exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ToolTest {

struct ToolRun {
   bool exited = false;  // false when a signal ended it
   int status = -1;      // the exit status, or the signal number
   std::string out;
   std::string err;
};

ToolRun runTool(std::vector<std::string> const& args);

// The text split at newlines; a final newline does not make an empty last line.
std::vector<std::string> linesOf(std::string const& text);

// Whether `text` has the shape `shape`, in which '#' stands for one or more digits and every
// other character for itself: wholly, or somewhere in it.
bool matchesShape(std::string_view text, std::string_view shape);
bool containsShape(std::string_view text, std::string_view shape);

}  // namespace ToolTest

// One subcommand of the hostwatch command ("types", and later "publish", "mirror", "show"), as
// an entry in the table that main() dispatches on.
//
// The rule: run() gets the words after the subcommand's name and handles "--help" itself; it
// reports a bad command line or a failure by throwing a UsageError or a Failure (ToolError.h),
// and returns the exit status only on success.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace HostwatchTool {

struct Subcommand {
   std::string_view name;
   std::string_view summary;  // one line for the command's help
   int (*run)(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);
};

}  // namespace HostwatchTool

// `hostwatch types`: lists the namespaces, types and attributes that the loaded libraries
// describe to the runtime, as tables or as JSON.
//
// The rule: the command knows no type at compile time. It loads the libraries (the status
// library unless --library names others), and prints only what they announced to the
// introspection reactor and registered with the runtime; a library that announces nothing
// shows nothing.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace HostwatchTool {

int runTypes(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

extern char const typesSummary[];

}  // namespace HostwatchTool

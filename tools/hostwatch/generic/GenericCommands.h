// The generic commands of hostwatch: `get`, `watch`, `set` and `delete`, which reach any
// attribute of a publisher's tree by entity reference and attribute name, through the runtime's
// generic interfaces and the types that the loaded libraries describe, and nothing else.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace HostwatchTool {

extern char const getSummary[], watchSummary[], setSummary[], deleteSummary[];

int runGet(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);
int runWatch(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);
int runSet(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);
int runDelete(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

}  // namespace HostwatchTool

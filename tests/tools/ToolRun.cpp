#include "tools/ToolRun.h"

#include <sstream>

#include "tools/ToolProcess.h"

namespace ToolTest {

ToolRun runTool(std::vector<std::string> const& args) {
   // Bounded, so that a command that hangs fails its test rather than stalling the run.
   return ToolProcess(args).finish(120);
}

std::vector<std::string> linesOf(std::string const& text) {
   std::vector<std::string> lines;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   return lines;
}

}  // namespace ToolTest

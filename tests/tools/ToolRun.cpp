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

namespace {

// How much of `text` from its start has the shape; npos when none does.
std::size_t shapeLength(std::string_view text, std::string_view shape) {
   std::size_t t = 0;
   for (char s : shape) {
      if (s == '#') {
         std::size_t const from = t;
         while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
         if (t == from) return std::string_view::npos;
      } else if (t < text.size() && text[t] == s) {
         ++t;
      } else {
         return std::string_view::npos;
      }
   }
   return t;
}

}  // namespace

bool matchesShape(std::string_view text, std::string_view shape) {
   return shapeLength(text, shape) == text.size();
}

bool containsShape(std::string_view text, std::string_view shape) {
   for (std::size_t i = 0; i < text.size(); ++i) {
      if (shapeLength(text.substr(i), shape) != std::string_view::npos) return true;
   }
   return false;
}

}  // namespace ToolTest

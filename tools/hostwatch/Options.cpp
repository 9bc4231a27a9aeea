#include "Options.h"

#include <algorithm>

#include "ToolError.h"

namespace HostwatchTool {

std::vector<Option> parseOptions(std::vector<std::string> const& args,
                                 std::vector<OptionSpec> const& known) {
   std::vector<Option> options;
   for (std::size_t i = 0; i < args.size(); ++i) {
      std::string_view word = args[i];
      if (!word.starts_with("--") || word.size() == 2) {
         throw UsageError("unexpected argument '" + args[i] + "'");
      }
      std::string_view name = word.substr(2);
      std::string_view attached;
      bool hasAttached = false;
      if (auto eq = name.find('='); eq != std::string_view::npos) {
         attached = name.substr(eq + 1);
         name = name.substr(0, eq);
         hasAttached = true;
      }
      auto entry = std::find_if(known.begin(), known.end(),
                                [&](OptionSpec const& s) { return s.name == name; });
      if (entry == known.end()) throw UsageError("unknown option '--" + std::string(name) + "'");
      Option option{std::string(name), {}};
      if (!entry->takesArgument) {
         if (hasAttached) throw UsageError("option '--" + option.name + "' takes no argument");
      } else if (hasAttached) {
         option.argument = attached;
      } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
         // A following option is never taken as the argument: "--library --json" is far more
         // likely a forgotten path than a library named "--json".
         option.argument = args[++i];
      } else {
         throw UsageError("option '--" + option.name + "' needs an argument");
      }
      if (entry->takesArgument && option.argument.empty()) {
         throw UsageError("option '--" + option.name + "' needs a non-empty argument");
      }
      options.push_back(std::move(option));
   }
   return options;
}

}  // namespace HostwatchTool

#include "Options.h"

#include <algorithm>
#include <utility>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

// One letter for each option that people type often, the same in every subcommand.
constexpr std::pair<char, std::string_view> shortForms[] = {
    {'h', "help"},
    {'j', "json"},
    {'s', "socket"},
};

OptionSpec const* find(std::vector<OptionSpec> const& known, std::string_view name) {
   auto entry = std::find_if(known.begin(), known.end(),
                             [&](OptionSpec const& s) { return s.name == name; });
   return entry == known.end() ? nullptr : &*entry;
}

// The option that a short word ("-s") stands for here; null when there is none.
OptionSpec const* shortForm(std::vector<OptionSpec> const& known, char letter) {
   for (auto const& [c, name] : shortForms) {
      if (c == letter) return find(known, name);
   }
   return nullptr;
}

// Whether `word` names an option rather than being a value: a following option is never taken
// as an argument, since "--library --json" is far more likely a forgotten path than a library
// named "--json".
bool isOptionWord(std::vector<OptionSpec> const& known, std::string_view word) {
   return word.starts_with("--") ||
          (word.size() == 2 && word[0] == '-' && shortForm(known, word[1]));
}

}  // namespace

std::vector<Option> parseOptions(std::vector<std::string> const& args,
                                 std::vector<OptionSpec> const& known) {
   std::vector<Option> options;
   for (std::size_t i = 0; i < args.size(); ++i) {
      std::string_view word = args[i];
      OptionSpec const* entry = nullptr;
      std::string written;  // the option as the caller wrote it, for messages
      std::string_view attached;
      bool hasAttached = false;
      if (word.starts_with("--") && word.size() > 2) {
         std::string_view name = word.substr(2);
         if (auto eq = name.find('='); eq != std::string_view::npos) {
            attached = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasAttached = true;
         }
         entry = find(known, name);
         if (!entry) throw UsageError("unknown option '--" + std::string(name) + "'");
         written = "--" + std::string(name);
      } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
         entry = shortForm(known, word[1]);
         if (!entry || (word.size() > 2 && !entry->takesArgument)) {
            throw UsageError("unknown option '" + args[i] + "'");
         }
         written = std::string(word.substr(0, 2));
         if (word.size() > 2) {
            attached = word.substr(2);
            hasAttached = true;
         }
      } else {
         throw UsageError("unexpected argument '" + args[i] + "'");
      }
      Option option{std::string(entry->name), {}};
      if (!entry->takesArgument) {
         if (hasAttached) throw UsageError("option '" + written + "' takes no argument");
      } else if (hasAttached) {
         option.argument = attached;
      } else if (i + 1 < args.size() && !isOptionWord(known, args[i + 1])) {
         option.argument = args[++i];
      } else {
         throw UsageError("option '" + written + "' needs an argument");
      }
      if (entry->takesArgument && option.argument.empty()) {
         throw UsageError("option '" + written + "' needs a non-empty argument");
      }
      options.push_back(std::move(option));
   }
   return options;
}

}  // namespace HostwatchTool

#include "CommandMain.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string_view>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

void printUsage(std::ostream& out, std::span<Subcommand const> subcommands) {
   out << "usage: hostwatch COMMAND [OPTION]...\n\ncommands:\n";
   std::size_t w = 0;
   for (auto const& s : subcommands) w = std::max(w, s.name.size());
   for (auto const& s : subcommands) {
      out << "  " << s.name << std::string(w - s.name.size() + 2, ' ') << s.summary << '\n';
   }
   out << "\nRun 'hostwatch COMMAND --help' for the options of a command.\n";
}

int usageError(std::string const& where, std::string const& message, std::string const& help) {
   std::cerr << where << ": " << message << " (try '" << help << "')\n";
   return exitUsage;
}

// Messages from the loader or the runtime may hold line breaks; the error stays one line.
std::string oneLine(std::string s) {
   std::replace(s.begin(), s.end(), '\n', ' ');
   return s;
}

int runSubcommand(Subcommand const& s, std::vector<std::string> const& args) {
   std::string const where = "hostwatch " + std::string(s.name);
   try {
      return s.run(args, std::cout, std::cerr);
   } catch (UsageError const& e) {
      return usageError(where, oneLine(e.what()), where + " --help");
   } catch (std::exception const& e) {
      // A Failure, or an exception of the runtime.
      std::cerr << where << ": " << oneLine(e.what()) << '\n';
      return exitFailure;
   } catch (...) {
      std::cerr << where << ": failed with an unknown exception\n";
      return exitFailure;
   }
}

}  // namespace

int commandMain(std::vector<std::string> const& words, std::span<Subcommand const> subcommands) {
   int status;
   if (words.empty()) {
      status = usageError("hostwatch", "missing command", "hostwatch --help");
   } else if (words[0] == "--help" || words[0] == "help") {
      printUsage(std::cout, subcommands);
      status = exitSuccess;
   } else {
      std::string_view const name = words[0];
      auto found = std::find_if(subcommands.begin(), subcommands.end(),
                                [&](Subcommand const& s) { return s.name == name; });
      if (found != subcommands.end()) {
         status = runSubcommand(*found, {words.begin() + 1, words.end()});
      } else {
         std::string const what = name.starts_with("-") ? "unknown option" : "unknown command";
         status = usageError("hostwatch", what + " '" + words[0] + "'", "hostwatch --help");
      }
   }
   std::cout.flush();
   if (!std::cout) {
      std::cerr << "hostwatch: cannot write the output\n";
      return exitFailure;
   }
   return status;
}

}  // namespace HostwatchTool

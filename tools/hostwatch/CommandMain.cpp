/*
 * Picks a subcommand by the first word, runs it and turns its outcome into an exit status.
 * commandMain() calls dispatch(), which answers help and version itself and hands the rest to
 * runSubcommand(), where exceptions become one line on standard error. Standard output is flushed
 * and checked only after dispatch() returns, so a write error that shows up late still changes the
 * status.
 */
#include "CommandMain.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <string_view>

#include "OutputCheck.h"
#include "ToolError.h"

namespace HostwatchTool {

namespace {

void printUsage(std::ostream& out, std::span<Subcommand const> subcommands) {
   out << "usage: hostwatch COMMAND [OPTION]...\n"
          "       hostwatch help COMMAND\n"
          "       hostwatch --version\n\ncommands:\n";
   // The longest name sets the column: with "publish" as the longest (7), "show" is followed by 7
   // - 4 + 2 = 5 spaces.
   std::size_t w = 0;
   for (auto const& s : subcommands) w = std::max(w, s.name.size());
   for (auto const& s : subcommands) {
      out << "  " << s.name << std::string(w - s.name.size() + 2, ' ') << s.summary << '\n';
   }
   out << "\nRun 'hostwatch help COMMAND' or 'hostwatch COMMAND --help' for the options of a "
          "command.\n";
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

// The specific handlers must stay ahead of std::exception, which would otherwise take those
// derived from it. No return follows endAsClosedPipe(), so that call must not come back.
int runSubcommand(Subcommand const& s, std::vector<std::string> const& args) {
   std::string const where = "hostwatch " + std::string(s.name);
   try {
      return s.run(args, std::cout, std::cerr);
   } catch (UsageError const& e) {
      return usageError(where, oneLine(e.what()), where + " --help");
   } catch (OutputClosed const&) {
      // Everything the subcommand made is undone by now; nobody is left to read a message.
      endAsClosedPipe();
   } catch (std::exception const& e) {
      // A Failure, or an exception of the runtime.
      std::cerr << where << ": " << oneLine(e.what()) << '\n';
      return exitFailure;
   } catch (...) {
      std::cerr << where << ": failed with an unknown exception\n";
      return exitFailure;
   }
}

// The result points into the caller's table, or is null when no name matches exactly.
Subcommand const* find(std::span<Subcommand const> subcommands, std::string_view name) {
   auto found = std::find_if(subcommands.begin(), subcommands.end(),
                             [&](Subcommand const& s) { return s.name == name; });
   return found == subcommands.end() ? nullptr : &*found;
}

int dispatch(std::vector<std::string> const& words, std::span<Subcommand const> subcommands) {
   if (words.empty()) return usageError("hostwatch", "missing command", "hostwatch --help");
   std::string const& first = words[0];
   if (first == "--help" || first == "-h" || (first == "help" && words.size() == 1)) {
      printUsage(std::cout, subcommands);
      return exitSuccess;
   }
   if (first == "--version") {
      std::cout << "hostwatch " << HOSTWATCH_VERSION << '\n';
      return exitSuccess;
   }
   // A lone "help" was answered above, so words[1] exists here. "help show" runs show with just
   // --help, the same path as "show --help".
   if (first == "help") {
      if (words.size() > 2) {
         return usageError("hostwatch help", "unexpected argument '" + words[2] + "'",
                           "hostwatch --help");
      }
      if (Subcommand const* s = find(subcommands, words[1])) return runSubcommand(*s, {"--help"});
      return usageError("hostwatch help", "unknown command '" + words[1] + "'", "hostwatch --help");
   }
   if (Subcommand const* s = find(subcommands, first)) {
      return runSubcommand(*s, {words.begin() + 1, words.end()});
   }
   std::string const what = first.starts_with("-") ? "unknown option" : "unknown command";
   return usageError("hostwatch", what + " '" + first + "'", "hostwatch --help");
}

}  // namespace

int commandMain(std::vector<std::string> const& words, std::span<Subcommand const> subcommands) {
   int const status = dispatch(words, subcommands);
   // Cleared so that an EPIPE seen below comes from this flush. If the stream had already failed,
   // the flush may write nothing and leave errno at 0; readerGone() then has to tell whether the
   // reader left.
   errno = 0;
   std::cout.flush();
   if (!std::cout) {
      if (errno == EPIPE || readerGone(1)) endAsClosedPipe();
      // A failure has said why already; one line is enough.
      if (status != exitSuccess) return status;
      std::cerr << "hostwatch: cannot write the output\n";
      return exitFailure;
   }
   return status;
}

}  // namespace HostwatchTool

/*
 * Holds the help lines of the status subcommands and replaces this process with the program that
 * runs them. That program is looked for relative to this executable, not through PATH. The first
 * candidate that may be executed wins, and the same list of candidates serves the error message
 * when none does.
 */
#include "StatusCommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace HostwatchTool {

char const publishSummary[] = "serve the status of a simulated switch on a Unix socket";
char const showSummary[] = "print the status served on a socket once";
char const mirrorSummary[] = "keep a live copy of the status served on a socket on the screen";
char const demoSummary[] =
    "run a publisher and a mirror of it on a temporary socket, and check that they agree";
char const agentSummary[] = "serve the MAC tables of Linux bridges on a Unix socket";
char const exportSummary[] = "serve the counters of the status on a socket to Prometheus";

namespace {

constexpr char const programName[] = "hostwatch-status";

std::filesystem::path ownDirectory() {
   std::error_code ec;
   std::filesystem::path const self = std::filesystem::read_symlink("/proc/self/exe", ec);
   return ec ? std::filesystem::path() : self.parent_path();
}

std::vector<std::filesystem::path> candidates() {
   std::filesystem::path const dir = ownDirectory();
   // Without this, an empty directory would give names relative to the current directory, and a
   // program lying there could be run.
   if (dir.empty()) return {};
   return {dir / programName, (dir / HOSTWATCH_STATUS_PROGRAM_FROM_BIN).lexically_normal()};
}

}  // namespace

std::string statusProgramPath() {
   for (auto const& p : candidates()) {
      if (::access(p.c_str(), X_OK) == 0) return p.string();
   }
   return {};
}

void execStatusProgram(std::string_view subcommand, std::vector<std::string> const& args) {
   std::string const program = statusProgramPath();
   if (program.empty()) {
      std::string where;
      for (auto const& p : candidates()) where += (where.empty() ? "" : " or ") + p.string();
      throw Failure("cannot find the program that runs the status commands (looked for " +
                    (where.empty() ? std::string(programName) : where) + "); reinstall hostwatch");
   }
   // The program's path comes first, as argv[0], then the subcommand and the caller's words.
   std::vector<std::string> words{program, std::string(subcommand)};
   words.insert(words.end(), args.begin(), args.end());
   std::vector<char*> argv;
   // These pointers refer to the strings in `words`, so it must be complete before this loop and
   // stay unchanged until the exec: a growing vector moves its strings.
   for (auto& w : words) argv.push_back(w.data());
   // execv() finds the end of the list by this null.
   argv.push_back(nullptr);
   ::execv(program.c_str(), argv.data());
   // A successful execv() does not return, so getting here means that it failed and errno says
   // why.
   throw Failure("cannot run " + program + ": " + std::strerror(errno));
}

}  // namespace HostwatchTool

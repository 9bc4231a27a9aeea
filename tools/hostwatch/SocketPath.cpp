/*
 * Picks the socket path for a command: the argument if given, else a default from the environment
 * and the effective user. Both ways pass through the same length check, and an error names where
 * the path came from. Making root's directory is a separate step.
 */
#include "SocketPath.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ToolError.h"

namespace HostwatchTool {

DefaultSocket defaultSocket(char const* hostwatchSocket, char const* runtimeDir, bool root) {
   // A variable that is set but empty counts as unset.
   if (hostwatchSocket && *hostwatchSocket) return {hostwatchSocket, "HOSTWATCH_SOCKET"};
   // Root's programs are the system's (a service, sudo), whatever session they run from.
   if (root) return {rootSocket, "root's default"};
   if (runtimeDir && runtimeDir[0] == '/') {
      std::string dir = runtimeDir;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      // Trailing slashes are gone by now: "/run/user/1000//" gives
      // "/run/user/1000/hostwatch.sock", and "/" gives "/hostwatch.sock", not a doubled slash.
      return {dir + (dir == "/" ? "" : "/") + "hostwatch.sock", "XDG_RUNTIME_DIR"};
   }
   return {};
}

DefaultSocket defaultSocket() {
   return defaultSocket(std::getenv("HOSTWATCH_SOCKET"), std::getenv("XDG_RUNTIME_DIR"),
                        ::geteuid() == 0);
}

namespace {

std::string checkedSocket(std::string const& path, std::string const& what) {
   // Equal length is refused too, since one byte is kept for the terminating null: with Linux's
   // 108 bytes the longest path is 107.
   if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
      throw UsageError(what + " a path of at most " +
                       std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes, not " +
                       std::to_string(path.size()));
   }
   return path;
}

}  // namespace

std::string socketOption(std::optional<std::string> const& given, char const* what) {
   if (given) return checkedSocket(*given, "option '--socket' takes");
   DefaultSocket const d = defaultSocket();
   if (d.path.empty()) {
      throw UsageError(std::string("missing option '--socket PATH', ") + what +
                       " (there is no default: neither HOSTWATCH_SOCKET nor XDG_RUNTIME_DIR "
                       "is set)");
   }
   return checkedSocket(d.path, "the socket from " + d.from + " must be");
}

void prepareSocketDirectory(std::string const& socket) {
   if (socket != rootSocket) return;
   // Making it first and accepting EEXIST leaves no gap between a check and the creation in which
   // another process could make it; an existing directory keeps its mode.
   if (::mkdir(rootSocketDirectory, 0755) == 0 || errno == EEXIST) return;
   throw Failure(std::string("cannot make ") + rootSocketDirectory + " for " + socket + ": " +
                 std::strerror(errno) + "; choose a --socket PATH");
}

}  // namespace HostwatchTool

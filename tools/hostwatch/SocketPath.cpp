#include "SocketPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ToolError.h"

namespace HostwatchTool {

DefaultSocket defaultSocket(char const* hostwatchSocket, char const* runtimeDir, bool root) {
   if (hostwatchSocket && *hostwatchSocket) return {hostwatchSocket, "HOSTWATCH_SOCKET"};
   // Root's programs are the system's (a service, sudo), whatever session they run from.
   if (root) return {rootSocket, "root's default"};
   if (runtimeDir && runtimeDir[0] == '/') {
      std::string dir = runtimeDir;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return {dir + (dir == "/" ? "" : "/") + "hostwatch.sock", "XDG_RUNTIME_DIR"};
   }
   return {};
}

DefaultSocket defaultSocket() {
   return defaultSocket(std::getenv("HOSTWATCH_SOCKET"), std::getenv("XDG_RUNTIME_DIR"),
                        ::geteuid() == 0);
}

void prepareSocketDirectory(std::string const& socket) {
   if (socket != rootSocket) return;
   if (::mkdir(rootSocketDirectory, 0755) == 0 || errno == EEXIST) return;
   throw Failure(std::string("cannot make ") + rootSocketDirectory + " for " + socket + ": " +
                 std::strerror(errno) + "; choose a --socket PATH");
}

}  // namespace HostwatchTool

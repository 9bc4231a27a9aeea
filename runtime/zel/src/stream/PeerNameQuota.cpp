#include "stream/PeerNameQuota.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace Zel {

namespace {

// When the process started, in clock ticks since boot (field 22 of /proc/PID/stat), so that a
// pid used again by another process is another peer; 0 when it cannot be read.
U64 startTime(pid_t pid) {
   char path[64];
   std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
   std::FILE* f = std::fopen(path, "r");
   if (!f) return 0;
   char line[1024];
   std::size_t const n = std::fread(line, 1, sizeof line - 1, f);
   std::fclose(f);
   line[n] = '\0';
   // The command name, field 2, is in parentheses and may hold anything: count from the last ')'.
   char const* p = nullptr;
   for (char const* c = line; *c; ++c) {
      if (*c == ')') p = c;
   }
   if (!p) return 0;
   unsigned long long value = 0;
   int field = 2;
   for (++p; *p && field < 22; ++p) {
      if (*p == ' ') ++field;
   }
   if (field != 22 || std::sscanf(p, "%llu", &value) != 1) return 0;
   return value;
}

struct Registry {
   using Peer = std::pair<pid_t, U64>;
   std::mutex mutex;
   std::map<Peer, std::shared_ptr<std::atomic<U32>>> budgets;
   std::size_t pruneAt = 64;

   // Forgets the processes that have gone: they connect no more.
   void pruneLocked() {
      for (auto it = budgets.begin(); it != budgets.end();) {
         bool const gone = ::kill(it->first.first, 0) != 0 && errno == ESRCH;
         it = gone || startTime(it->first.first) != it->first.second ? budgets.erase(it)
                                                                     : std::next(it);
      }
      pruneAt = 2 * budgets.size() + 64;
   }
};

Registry& registry() {
   // Never destroyed: connections may be made and closed by static objects at exit.
   static Registry* r = new Registry;
   return *r;
}

}  // namespace

std::shared_ptr<std::atomic<U32>> peerNameQuota(int fd, U32 quota) {
   if (fd < 0) return nullptr;
   ucred cred{};
   socklen_t length = sizeof cred;
   if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.pid <= 0) {
      return nullptr;
   }
   Registry::Peer const peer{cred.pid, startTime(cred.pid)};
   Registry& r = registry();
   std::lock_guard lock(r.mutex);
   if (r.budgets.size() >= r.pruneAt) r.pruneLocked();
   auto& budget = r.budgets[peer];
   if (!budget) budget = std::make_shared<std::atomic<U32>>(quota);
   return budget;
}

}  // namespace Zel

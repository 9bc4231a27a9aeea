/*
 * Runs the agent from command line to shutdown. It builds one status and one table per bridge,
 * lets the kernel follower fill them through a netlink socket, and waits for the first complete
 * listing before it opens the server. After that the server's loop drives both sides, since the
 * netlink descriptor is watched there. Failures on the way are thrown, while a stop request ends
 * it with success.
 */
#include "agent/AgentCommand.h"

#include <Hostwatch/Status.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>

#include "SignalStop.h"
#include "SocketPath.h"
#include "ToolError.h"
#include "agent/AgentOptions.h"
#include "agent/KernelFdb.h"
#include "agent/MacTableStatus.h"
#include "agent/NetlinkSocket.h"
#include "status/StatusServer.h"

namespace HostwatchTool {

namespace {

// How long the kernel may take to list its tables at the start.
constexpr int firstSyncMs = 10000;

Zel::Seconds wallClock() {
   return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
       .count();
}

}  // namespace

// Version 3 of the capability call spreads the bits over 32-bit words, hence the index and the
// shift: CAP_NET_ADMIN is 12, so word 0, bit 12. Pid 0 asks about the caller, and a failed call
// counts as not having it.
bool hasNetAdmin() {
   __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
   __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
   if (::syscall(SYS_capget, &header, data) != 0) return false;
   return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

int runAgent(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) {
   AgentOptions const o = parseAgentOptions(args);
   if (o.help) {
      out << agentUsage;
      return exitSuccess;
   }
   if (!hasNetAdmin()) {
      throw Failure(
          "needs root or the CAP_NET_ADMIN capability (to size its netlink receive buffer); "
          "run it as root, or give it the capability");
   }
   SignalStop const stop;
   std::vector<Zel::Ptr<Hostwatch::Status>> statuses;
   // The follower keeps raw pointers to these tables. Holding them by unique_ptr keeps their
   // addresses fixed while the vector grows, and declaring them before the follower makes them
   // outlive it.
   std::vector<std::unique_ptr<MacTableStatus>> tables;
   std::vector<KernelFdb::FollowedBridge> followed;
   for (std::string const& name : o.bridges) {
      statuses.push_back(Hostwatch::statusFactory(Zel::Name(name)));
      tables.push_back(std::make_unique<MacTableStatus>(statuses.back()));
      followed.push_back({name, tables.back().get()});
   }
   NetlinkSocket socket(o.netlinkBuffer);
   KernelFdb fdb(std::move(followed), &socket,
                 [&err](std::string const& line) { err << "hostwatch agent: " << line << '\n'; });
   fdb.resync();
   auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstSyncMs);
   while (!fdb.synced()) {
      if (stop.requested()) return exitSuccess;
      // Waits at most 100 ms a round so that a stop request is noticed soon; with 40 ms left it
      // waits only 40. The steady clock keeps the limit unaffected by changes to the system time.
      auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) throw Failure("the kernel did not list its tables within 10 s");
      if (socket.waitReadable(static_cast<int>(std::min<long long>(left, 100)))) {
         fdb.poll(wallClock());
      }
   }
   // Asked only now because the answer comes from the interface list, which is complete once
   // synced. Index i fits both lists, as they were filled in the same order.
   for (std::size_t i = 0; i < o.bridges.size(); ++i) {
      if (auto const p = fdb.problem(i)) throw Failure(*p);
   }

   prepareSocketDirectory(o.serve.socket);
   // Declared after the socket and the follower, so it is destroyed before them; its watch
   // callback refers to both.
   StatusServer server(o.serve);
   for (std::size_t i = 0; i < o.bridges.size(); ++i) {
      server.rootIs(statuses[i]);
      Hostwatch::Status const& s = *statuses[i];
      out << o.bridges[i] << ": " << tables[i]->entryCount() << " entries on "
          << s.intfStatusSize() << " ports, served on " << servedOn(o.serve) << '\n';
   }
   // Flushed before serving blocks, so whoever waits for these lines sees them at once.
   out.flush();
   if (!out) throw Failure("cannot write to standard output");
   // What the kernel says is applied, and sent on, in the round it arrives.
   server.loop().fdWatchIs(socket.fd(), [&] { fdb.poll(wallClock()); });
   server.serve(stop);
   return exitSuccess;
}

}  // namespace HostwatchTool

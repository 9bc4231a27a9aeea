// One connection of a show or a mirror to a publisher: the publisher's roots are mounted in a
// directory the caller gives, and the connection says how far it got and, if it ended, why.
//
// The rule: the directory outlives any one subscription. A mirror keeps it across connections,
// so that its copy (and whatever observes the copy) stays while it reconnects, and the next
// publisher's full state overwrites it.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ToolError.h"
#include "status/Endpoint.h"

namespace HostwatchTool {

class Subscription {
public:
   // Connects now and joins `loop`. Throws a Failure that names the socket or address and the
   // reason when nothing serves there, a SocketAccessDenied when this user may not connect.
   Subscription(Zel::ActivityLoop& loop, PublisherEndpoint const& publisher,
                Zel::Ptr<Zel::Dir> mounts);
   Subscription(Zel::ActivityLoop& loop, std::string const& socket, Zel::Ptr<Zel::Dir> mounts)
       : Subscription(loop, PublisherEndpoint(socket), std::move(mounts)) {}
   ~Subscription();
   Subscription(Subscription const&) = delete;
   Subscription& operator=(Subscription const&) = delete;

   bool isOpen() const { return connection_->isOpen(); }
   // Whether the publisher has sent everything it owed (its full state), with the connection open.
   bool inSync() const;
   // Transactions the publisher has begun and not yet ended: while there are any, the copy is
   // part old and part new.
   std::size_t openTransactions() const;
   // Why the connection ended; empty while it is open.
   std::string closeReason() const;
   // Whether it ended because the peer's stream could not be read: a peer that is not a
   // hostwatch publisher, or one of another version. Trying again will not help.
   bool peerUnreadable() const;
   // Messages of the peer read so far.
   std::uint64_t messagesRead() const;
   // Messages of the peer that were refused (dropped whole); the copy may miss what they held.
   std::uint64_t messagesRefused() const;
   std::string lastRefusal() const;

private:
   Zel::Ptr<Zel::StreamConnection> connection_;
};

// The status that a publisher mounted in `mounts`: the first entry, by name, that is a status
// entity; null when there is none.
Hostwatch::GeneralStatus const* mountedStatus(Zel::Dir const& mounts);

}  // namespace HostwatchTool

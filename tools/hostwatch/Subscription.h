// One connection of a subscriber (show, mirror, watch, ...) to a publisher, on a Unix socket or
// over TCP: the publisher's roots are mounted in a directory the caller gives, and the
// connection says how far it got and, if it ended, why.
//
// The rule: the directory outlives any one subscription. A mirror keeps it across connections,
// so that its copy (and whatever observes the copy) stays while it reconnects, and the next
// publisher's full state overwrites it.
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>
#include <Zel/Subscriber.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ToolError.h"
#include "Endpoint.h"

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
   // The connection itself, for a subscriber that writes or asks for round trips.
   Zel::StreamConnection& connection() const { return *connection_; }

private:
   std::optional<Zel::Subscriber> subscriber_;  // connected once, never again
   Zel::StreamConnection* connection_ = nullptr;
};

// A subscription to `publisher`, as a command that needs one now makes it: a Failure that asks
// whether a publisher runs there when nothing serves on it.
std::unique_ptr<Subscription> subscribe(Zel::ActivityLoop& loop, PublisherEndpoint const& publisher,
                                        Zel::Ptr<Zel::Dir> mounts);

// Runs `loop` until `sub`, to the publisher on `socket` (a path or HOST:PORT), holds its whole
// state. A Failure that says why when it
// does not within `timeout` seconds, when the peer goes away or is not a hostwatch publisher,
// and when a message of the publisher was refused (the copy would not be whole).
void awaitFullCopy(Zel::ActivityLoop& loop, Subscription const& sub, std::string const& socket,
                   double timeout);

// The names of the roots mounted in `mounts`, in byte order.
std::vector<std::string> mountedRoots(Zel::Dir const& mounts);
// What to tell a user whose --root `root` is not among the roots the publisher on `socket`
// mounted in `mounts`.
std::string noSuchRoot(std::string const& socket, std::string const& root, Zel::Dir const& mounts);

}  // namespace HostwatchTool

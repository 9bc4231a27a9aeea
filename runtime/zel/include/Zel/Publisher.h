// Zel::Publisher: serves entity trees (roots) to every subscriber that connects to an endpoint.
//
// It listens at once, on the loop it is given, and mounts its roots on each connection it
// accepts: a subscriber gets the whole state of each root and then every change, and a root
// added or removed later is announced or withdrawn on every connection. A publisher can serve a
// directory the caller keeps, such as a Subscriber's copies, which makes a relay, or that another
// publisher serves too, which serves the same roots on several endpoints. A Unix socket
// is owner-only (0600) unless the options widen it. When the publisher goes, it stops listening
// (removing its socket) and closes its subscribers' connections.
//
// The rule: the publisher, its loop and its roots belong to one thread, and the loop outlives
// the publisher. A subscriber's close callback (StreamConnection::onClosedIs) is the publisher's;
// ask subscribers() for the connections that are open.
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/Entity.h>
#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/StreamEndpoint.h>
#include <Zel/StreamListener.h>
#include <Zel/UnixSocket.h>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace Zel {

class Publisher {
public:
   struct Options {
      // A Unix socket's permission bits (at most 0777) and group.
      mode_t socketMode = 0600;
      gid_t socketGroup = UnixSocketListener::ownGroup;
      // Subscribers served at once; one more is turned away. 0 for no cap.
      std::size_t maxSubscribers = 0;
      StreamConnection::Options connection = StreamConnection::Options::offering();
   };

   // Listens at `where` now, serving a directory of its own. A UnixSocketException (or a
   // TcpSocketException) that names the endpoint and the reason if it cannot.
   Publisher(ActivityLoop& loop, StreamEndpoint const& where, Options const& options);
   Publisher(ActivityLoop& loop, StreamEndpoint const& where);
   // The same, serving the entries of `roots`.
   Publisher(ActivityLoop& loop, StreamEndpoint const& where, Ptr<Dir> roots,
             Options const& options);
   Publisher(ActivityLoop& loop, StreamEndpoint const& where, Ptr<Dir> roots);
   ~Publisher();
   Publisher(Publisher const&) = delete;
   Publisher& operator=(Publisher const&) = delete;

   // Serves `root` under its name, replacing a root of that name.
   void rootIs(Ptr<Entity> const& root);
   // Stops serving the root of that name; subscribers' copies of it go.
   void rootDel(Name const& name);
   Dir& roots() const { return *roots_; }

   // Told of each subscriber as it connects, before anything is published on it.
   void onSubscriberIs(std::function<void(StreamConnection&)> f) { onSubscriber_ = std::move(f); }
   // Called from that callback: publishes nothing on `c` until release(c). For what can be
   // decided of a subscriber only later, and must hold for the adapters that publishing makes
   // (whether a TLS peer may write, known once its handshake has shown its certificate).
   void hold(StreamConnection& c);
   // Publishes on a held subscriber now; nothing for one not held, or closed meanwhile.
   void release(StreamConnection& c);
   // The subscribers' connections that are open, in the order they came.
   std::vector<Ptr<StreamConnection>> const& subscribers() const { return subscribers_; }
   // Whether any subscriber is still owed something (StreamConnection::owesPeer): false once
   // every one has been sent all there is.
   bool owesSubscribers() const;

   StreamEndpoint const& endpoint() const { return endpoint_; }
   // What it listens on; its description() names the port the system picked for a TCP port 0.
   StreamListener const& listener() const { return *listener_; }
   ActivityLoop& loop() const { return loop_; }

private:
   void accepted(Ptr<StreamConnection> const& c);

   ActivityLoop& loop_;
   StreamEndpoint endpoint_;
   Ptr<Dir> roots_;
   Ptr<StreamListener> listener_;
   std::vector<Ptr<StreamConnection>> subscribers_;
   std::vector<StreamConnection*> held_;  // among subscribers_
   std::function<void(StreamConnection&)> onSubscriber_;
};

}  // namespace Zel

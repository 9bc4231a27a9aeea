// Zel::Subscriber: a copy of the roots that a publisher serves at an endpoint, kept live across
// the publisher's comings and goings.
//
// It connects, takes each root's whole state into a copy mounted in its directory, follows every
// change, and tells its owner when the copy comes in sync and when the link is lost. The copies
// outlive the connections: after a cut each copy stays the same object, with whatever observes
// it, holding the last state it was sent, and the next connection's whole state overwrites it
// (a copy whose root the next publisher does not serve stays as it was). A lost link, or a try
// that finds nobody serving, is tried again after a pause that doubles from firstPause up to
// longestPause, and starts over once a connection has come in sync. Without reconnecting, the
// first connect either succeeds or throws, and a cut link stays cut.
//
// The rule: the subscriber, its loop and its copies belong to one thread, and the loop outlives
// the subscriber. The copies are read-only proxies of the publisher's roots: observe them, do
// not write them. A connection's close and in-sync callbacks are the subscriber's.
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/Entity.h>
#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/StreamEndpoint.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <functional>
#include <optional>

namespace Zel {

class Subscriber {
public:
   struct Options {
      StreamConnection::Options connection = StreamConnection::Options::offering();
      bool reconnect = true;
      Seconds firstPause = 0.1;
      Seconds longestPause = 2;
   };

   // Connects now, mounting the copies in a directory of its own. Without reconnect, a
   // UnixSocketException that names the endpoint and the reason when the connect fails.
   Subscriber(ActivityLoop& loop, StreamEndpoint const& where, Options const& options);
   Subscriber(ActivityLoop& loop, StreamEndpoint const& where);
   // The same, mounting the copies in `copies`, which may hold copies of an earlier
   // subscriber's that this one is to carry on.
   Subscriber(ActivityLoop& loop, StreamEndpoint const& where, Ptr<Dir> copies,
              Options const& options);
   // Closes the connection; the copies stay with whoever holds them or the directory.
   ~Subscriber();
   Subscriber(Subscriber const&) = delete;
   Subscriber& operator=(Subscriber const&) = delete;

   // The copies, by root name; a Publisher may serve them on (a relay).
   Ptr<Dir> const& copies() const { return copies_; }
   // The copy of the root of that name, if it is a T; null otherwise.
   template <class T = Entity>
   Ptr<T> copy(Name const& name) const {
      Ptr<Dir::Entry> e = copies_->entry(name);
      return Ptr<T>(e ? dynamic_cast<T*>(e->entity()) : nullptr);
   }

   // Whether the copies are the publisher's state now: connected, and told so.
   bool inSync() const { return connection_ && connection_->inSync(); }
   bool isConnected() const { return connection_ && connection_->isOpen(); }
   // The open connection, or the last one after it closed (closeReason() says why) until the
   // next try; null when the last try found nobody serving.
   StreamConnection* connection() const { return connection_.ptr(); }

   // Told each time a connection comes in sync.
   void onInSyncIs(std::function<void()> f) { onInSync_ = std::move(f); }
   // Told when an open connection closes, with the reason.
   void onLinkLostIs(std::function<void(String8 const& why)> f) { onLinkLost_ = std::move(f); }

   // Why the last connection ended or the last try failed; empty before the first.
   String8 const& lastError() const { return lastError_; }
   // The pause before the next try, while one is due.
   std::optional<Seconds> retryPause() const { return retryPause_; }
   // Connections that came in sync so far.
   U64 syncs() const { return syncs_; }

   StreamEndpoint const& endpoint() const { return endpoint_; }

private:
   void connect();
   void ended(String8 const& why);

   ActivityLoop& loop_;
   StreamEndpoint endpoint_;
   Options options_;
   Ptr<Dir> copies_;
   Ptr<StreamConnection> connection_;
   std::function<void()> onInSync_;
   std::function<void(String8 const&)> onLinkLost_;
   String8 lastError_;
   Seconds pause_;
   std::optional<Seconds> retryPause_;
   std::optional<ActivityLoop::TimerId> retry_;
   U64 syncs_ = 0;
};

}  // namespace Zel

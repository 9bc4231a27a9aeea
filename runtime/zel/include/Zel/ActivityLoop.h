// Zel::ActivityLoop: the single-threaded epoll loop that drives streaming connections, listening
// sockets and timers.
//
// Each round waits for a ready descriptor (or a timer, or polled in-memory transports), then, for
// each connection, reads its input into its demuxer, runs its scheduled flow-outs while its
// output has room, and flushes its output without blocking; a connection asks to hear of
// writability only while it holds bytes to send. A connection that closes is dropped from the
// loop after its close callback has run. Tests drive the loop a round at a time (runOnce) or until
// nothing is left to do (runUntilIdle); programs call run() until stop().
// The rule: everything the loop drives (connections, their demuxers and the entities streamed on
// them) is used from the loop's thread only; stop() may be called from a timer or a callback.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/Types.h>
#include <Zel/UnixSocket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace Zel {

class ActivityLoop {
public:
   using AcceptHandler = std::function<void(Ptr<StreamConnection> const&)>;
   using TimerId = U64;

   ActivityLoop();
   ~ActivityLoop();
   ActivityLoop(ActivityLoop const&) = delete;
   ActivityLoop& operator=(ActivityLoop const&) = delete;

   // The loop drives the connection until it closes.
   void connectionIs(Ptr<StreamConnection> const& c);
   std::size_t connectionCount() const { return connections_.size(); }
   // Every connection the listener accepts joins the loop and is handed to `onAccept` (which may
   // publish on it) before its first round.
   void listenerIs(Ptr<UnixSocketListener> const& l, AcceptHandler onAccept,
                   StreamConnection::Options const& options = StreamConnection::Options());
   void listenerDel(Ptr<UnixSocketListener> const& l);

   // Calls `f` every `period` seconds (the first time one period from now) until timerDel.
   TimerId timerIs(Seconds period, std::function<void()> f);
   void timerDel(TimerId id);

   // One round, waiting at most `timeoutMs` for something to happen (-1: until it does). Whether
   // anything happened.
   bool runOnce(int timeoutMs);
   // Rounds without waiting until one does nothing (or `maxRounds` have run); the number run.
   std::size_t runUntilIdle(std::size_t maxRounds = 1000000);
   // Rounds until stop() (timers keep it going).
   void run();
   void stop() { stopped_ = true; }

private:
   struct Listener {
      Ptr<UnixSocketListener> listener;
      AcceptHandler onAccept;
      StreamConnection::Options options;
   };
   struct Timer {
      std::chrono::steady_clock::time_point due;
      std::chrono::steady_clock::duration period;
      std::function<void()> f;
   };

   bool serviceConnections();
   bool acceptAll(Listener& l);
   bool runTimers();
   int nextTimeout(int timeoutMs) const;
   // Watches `fd` on behalf of `owner` (a connection or a listener).
   void watch(int fd, void const* owner, bool write);
   void unwatch(int fd, void const* owner);
   void dropClosed();

   int epoll_;
   std::vector<Ptr<StreamConnection>> connections_;
   // What epoll watches, by descriptor, and for whom. A connection's transport forgets its
   // descriptor when it closes, and the kernel lets the next accept reuse the number, so each
   // connection's descriptor is kept here from when it joins until it is dropped.
   struct Watch {
      void const* owner;
      bool write;
   };
   std::map<int, Watch> watched_;
   std::map<StreamConnection const*, int> fds_;
   std::vector<Listener> listeners_;
   std::map<TimerId, Timer> timers_;
   TimerId nextTimer_ = 1;
   bool stopped_ = false;
};

}  // namespace Zel

// Zel::ActivityLoop: the single-threaded epoll loop that drives streaming connections, listening
// sockets and timers.
//
// A round waits for a ready descriptor, a timer, a connection that was given work from outside
// its descriptor (its work listener, Connection.h: a change written on it, a flow-out scheduled),
// or a transport's deadline (a handshake that must end in time), and steps only those connections: each reads its input into its demuxer, runs its scheduled
// flow-outs while its output has room, and flushes its output without blocking. So an idle
// connection costs a round nothing, however many there are. A connection asks to hear of
// writability only while it holds bytes to send. Transports without a descriptor (the in-memory
// pair of tests) are stepped every round. A connection that closes is dropped from the loop after
// its close callback has run.
//
// Listeners are Unix-domain sockets or TCP addresses (with TLS or without), behind StreamListener.
// A listener's connections join as they are accepted, up to the listener's cap: one more is
// closed at once with the reason, and counted. An accept that fails (the process is out of
// descriptors or memory) stops the loop watching that listener for a moment while it goes on
// serving everyone else; nothing a listener meets ends the loop.
//
// Any other descriptor (a netlink socket, a pipe) may be watched for readability: its handler is
// called from the round in which it is readable, and again in every round while it stays so
// (level-triggered), until the watch is removed. A handler that reads nothing, or a descriptor at
// its end (a hung-up pipe, a socket in error), keeps the loop busy: the handler reads, or removes
// the watch.
//
// Callbacks (accept handlers, close callbacks, timers, descriptor handlers) may add and remove
// connections, listeners, timers and descriptor watches at any time, the loop's destruction
// included: a loop being destroyed closes the connections it is offered and ignores new
// listeners, timers and watches.
//
// Tests drive the loop a round at a time (runOnce) or until nothing is left to do (runUntilIdle);
// programs call run() until stop().
// The rule: everything the loop drives (connections, their demuxers and the entities streamed on
// them) is used from the loop's thread only; stop() may be called from a timer or a callback.
#pragma once

#include <Zel/Connection.h>
#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/Types.h>
#include <Zel/StreamListener.h>
#include <Zel/UnixSocket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace Zel {

class ActivityLoop {
public:
   using AcceptHandler = std::function<void(Ptr<StreamConnection> const&)>;
   using ReadableHandler = std::function<void()>;
   using TimerId = U64;

   struct ListenerOptions {
      StreamConnection::Options connection;
      // How many of the listener's connections may be open at once; 0 for no cap.
      std::size_t maxConnections = 0;
   };

   ActivityLoop();
   ~ActivityLoop();
   ActivityLoop(ActivityLoop const&) = delete;
   ActivityLoop& operator=(ActivityLoop const&) = delete;

   // The loop drives the connection until it closes.
   void connectionIs(Ptr<StreamConnection> const& c);
   std::size_t connectionCount() const { return members_.size(); }
   // Every connection the listener accepts joins the loop and is handed to `onAccept` (which may
   // publish on it) before its first round. Given again, the listener keeps its connections and
   // takes the new handler and options.
   void listenerIs(Ptr<StreamListener> const& l, AcceptHandler onAccept,
                   ListenerOptions const& options);
   void listenerIs(Ptr<StreamListener> const& l, AcceptHandler onAccept,
                   StreamConnection::Options const& options = StreamConnection::Options()) {
      listenerIs(l, std::move(onAccept), ListenerOptions{options, 0});
   }
   void listenerDel(Ptr<StreamListener> const& l);

   // Connections closed on arrival because their listener had as many as it may.
   U64 connectionsRefused() const { return connectionsRefused_; }
   // Accepts that failed and held their listener back, and the last one's reason.
   U64 acceptFailures() const { return acceptFailures_; }
   String8 const& lastAcceptFailure() const { return lastAcceptFailure_; }
   // How long a listener whose accept failed is not watched; 0.1 s unless set.
   void acceptPauseIs(Seconds s);

   // Calls `f` every `period` seconds (the first time one period from now) until timerDel.
   TimerId timerIs(Seconds period, std::function<void()> f);
   void timerDel(TimerId id);

   // Calls `onReadable` from each round in which `fd` is readable, until fdWatchDel(fd) (or the
   // loop's end). The descriptor stays the caller's: it is closed only after fdWatchDel. Given
   // again, the watch takes the new handler. A descriptor the loop watches for a connection or a
   // listener raises a RangeException.
   void fdWatchIs(int fd, ReadableHandler onReadable);
   void fdWatchDel(int fd);

   // One round, waiting at most `timeoutMs` for something to happen (-1: until it does). Whether
   // anything happened.
   bool runOnce(int timeoutMs);
   // Rounds without waiting until one does nothing (or `maxRounds` have run); the number run.
   std::size_t runUntilIdle(std::size_t maxRounds = 1000000);
   // Rounds until stop() (timers keep it going).
   void run();
   void stop() { stopped_ = true; }

private:
   using Clock = std::chrono::steady_clock;
   struct Listener {
      Ptr<StreamListener> listener;
      AcceptHandler onAccept;
      ListenerOptions options;
      std::size_t open = 0;  // its connections the loop drives
      bool registered = true;
      std::optional<Clock::time_point> pausedUntil;
   };
   struct Member {
      Ptr<StreamConnection> c;
      U64 order;  // when it joined
      // The descriptor it joined with (-1 for a polled transport); see watched_.
      int fd;
      std::shared_ptr<Listener> from;
      bool ready = false;  // in ready_
      U64 steppedInRound = 0;
      // Its transport's deadline as last seen (in deadlines_).
      std::optional<Clock::time_point> deadline;
   };
   struct Timer {
      Clock::time_point due;
      Clock::duration period;
      std::function<void()> f;
   };
   // What epoll watches, by descriptor, and for whom. A connection's transport forgets its
   // descriptor when it closes, and the kernel lets the next accept reuse the number, so each
   // connection's descriptor is kept here from when it joins until it is dropped.
   enum class Role { connection, listener, descriptor };
   struct Watch {
      void const* owner;
      bool write;
      Role role;
   };
   struct FdWatch {
      int fd;
      ReadableHandler onReadable;
   };
   class WorkListener : public Connection::WorkListener {
   public:
      explicit WorkListener(ActivityLoop& loop) : loop_(loop) {}
      void onConnectionWork(Connection& c) override;

   private:
      ActivityLoop& loop_;
   };

   void join(Ptr<StreamConnection> const& c, std::shared_ptr<Listener> const& from);
   void drop(Connection const* key);
   void noteDeadline(Connection const* key, Member& m);
   bool wakeDue();
   void readyIs(Connection const* key);
   bool acceptFrom(std::shared_ptr<Listener> const& l);
   void pause(Listener& l, String8 const& why);
   bool resumeListeners();
   bool serviceConnections();
   bool runTimers();
   int nextTimeout(int timeoutMs) const;
   void watch(int fd, void const* owner, bool write, Role role = Role::connection);
   void unwatch(int fd, void const* owner);

   int epoll_;
   WorkListener workListener_{*this};
   std::unordered_map<Connection const*, Member> members_;
   U64 joined_ = 0;
   // Connections to step in the next round, besides the polled ones.
   std::vector<Connection const*> ready_;
   std::vector<Connection const*> polled_;
   // Connections whose transports wait for something bounded in time (a handshake), soonest
   // first: each is stepped once its time is up, whatever its descriptor does.
   std::set<std::pair<Clock::time_point, Connection const*>> deadlines_;
   Connection const* stepping_ = nullptr;
   U64 round_ = 0;
   std::unordered_map<int, Watch> watched_;
   std::vector<std::shared_ptr<Listener>> listeners_;
   // Held by a handler's call too, so that removing its watch from inside the handler is safe.
   std::unordered_map<int, std::shared_ptr<FdWatch>> fdWatches_;
   std::map<TimerId, Timer> timers_;
   TimerId nextTimer_ = 1;
   Clock::duration acceptPause_ = std::chrono::milliseconds(100);
   U64 connectionsRefused_ = 0;
   U64 acceptFailures_ = 0;
   String8 lastAcceptFailure_;
   bool stopped_ = false;
   bool tearingDown_ = false;
};

// Runs rounds of each loop in turn, without waiting, until a pass in which none of them did
// anything (or `maxPasses` have run); the number of passes. For loops that talk to each other on
// one thread, as a test's publisher and subscriber do: what one writes, another reads in the
// same pass or the next, so an idle pass means that nothing is in flight between them.
std::size_t runUntilIdle(std::initializer_list<ActivityLoop*> loops,
                         std::size_t maxPasses = 1000000);

}  // namespace Zel

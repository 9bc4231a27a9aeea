/*
 * Drives stream connections, listeners, timers and watched descriptors from one epoll instance.
 * runOnce waits for events, marks connections ready, accepts new ones and runs due timers, and
 * then serviceConnections steps what is ready. Connections whose transport has no descriptor are
 * polled every round instead. Handlers may add or remove almost anything while a round runs, so
 * the code holds counted references, copies handlers before calling them and looks entries up
 * again afterwards. The maps, the ready list and the deadline set must agree on who is a member;
 * join and drop keep them so.
 */
#include <Zel/ActivityLoop.h>
#include <Zel/ActivityStateMachine.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogOut.h>

#include <sys/epoll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace Zel {

namespace {

// Events taken from the kernel per round; more wait for the next one.
constexpr int eventsPerRound = 256;

}  // namespace

ActivityLoop::ActivityLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
   if (epoll_ < 0) throwRangeException(String8("epoll_create1: ") + std::strerror(errno));
}

ActivityLoop::~ActivityLoop() {
   // Close callbacks may reconnect, add listeners or drop other connections: they meet an empty
   // loop that refuses additions, never the containers being walked here.
   tearingDown_ = true;
   std::vector<Member> members;
   members.reserve(members_.size());
   for (auto& [key, m] : members_) members.push_back(std::move(m));
   members_.clear();
   ready_.clear();
   polled_.clear();
   deadlines_.clear();
   listeners_.clear();
   timers_.clear();
   fdWatches_.clear();
   // Connections are closed in the order they joined, not in the order of their addresses.
   std::sort(members.begin(), members.end(),
             [](Member const& a, Member const& b) { return a.order < b.order; });
   // The listener is taken off all of them before the first close, since a close callback may
   // touch another connection. One that has a different work listener by now keeps it.
   for (auto& m : members) {
      if (m.c->workListener() == &workListener_) m.c->workListenerIs(nullptr);
   }
   for (auto& m : members) m.c->close("the loop has ended");
   // The last references held here go while the loop's own members still exist.
   members.clear();
   ::close(epoll_);
}

// Runs in the middle of whatever gave the connection work, so it just marks it; the step comes
// later, from serviceConnections.
void ActivityLoop::WorkListener::onConnectionWork(Connection& c) { loop_.readyIs(&c); }

// The ready flag keeps a connection from being queued twice, and a key that is no longer a member
// is ignored.
void ActivityLoop::readyIs(Connection const* key) {
   // The connection being stepped is looked at once its step is over.
   if (key == stepping_) return;
   auto it = members_.find(key);
   if (it == members_.end() || it->second.ready) return;
   it->second.ready = true;
   ready_.push_back(key);
}

// Does nothing for a negative descriptor or when the registration is already as wanted, so it can
// be called after every step without a system call. The owner tells a reused descriptor number
// from the old registration.
void ActivityLoop::watch(int fd, void const* owner, bool write, Role role) {
   if (fd < 0) return;
   auto it = watched_.find(fd);
   bool const mine = it != watched_.end() && it->second.owner == owner;
   if (mine && it->second.write == write) return;
   epoll_event ev{};
   ev.events = EPOLLIN | (write ? EPOLLOUT : 0u);
   ev.data.fd = fd;
   // A number another owner had was closed by it, and the kernel dropped its registration then;
   // one that survived (the descriptor lives on in another process) is taken over.
   int r = ::epoll_ctl(epoll_, mine ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
   if (r != 0 && !mine && errno == EEXIST) r = ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
   if (r != 0) throwRangeException(String8("epoll_ctl: ") + std::strerror(errno));
   watched_[fd] = {owner, write, role};
}

void ActivityLoop::unwatch(int fd, void const* owner) {
   auto it = watched_.find(fd);
   // A number that has gone to another owner since is theirs now.
   if (it == watched_.end() || it->second.owner != owner) return;
   watched_.erase(it);
   // Fails harmlessly when the descriptor is closed already.
   ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void ActivityLoop::connectionIs(Ptr<StreamConnection> const& c) {
   if (!c) throwRangeException("null ValidPtr");
   join(c, nullptr);
}

// Takes a connection in, from a listener or, with a null from, by direct request. A connection
// closed already is passed over without an error, and one that is a member already is not added or
// counted again.
void ActivityLoop::join(Ptr<StreamConnection> const& c, std::shared_ptr<Listener> const& from) {
   if (tearingDown_) {
      c->close("the loop has ended");
      return;
   }
   if (!c->isOpen()) return;
   Connection const* key = c.ptr();
   if (auto it = members_.find(key); it != members_.end()) {
      // An accept handler that handed the connection to the loop itself.
      if (from && !it->second.from) {
         it->second.from = from;
         ++from->open;
      }
      return;
   }
   int const fd = c->transport().fd();
   // The member is entered before watch is called, so that if watch throws, drop can undo
   // everything at once: the entry, the listener's count and the work listener.
   members_.emplace(key, Member{c, ++joined_, fd, from, false, 0, std::nullopt});
   if (from) ++from->open;
   c->workListenerIs(&workListener_);
   if (fd < 0) {
      polled_.push_back(key);
   } else {
      try {
         watch(fd, key, c->wantsWrite());
      } catch (...) {
         drop(key);
         throw;
      }
   }
   noteDeadline(key, members_.at(key));
   // Its first step sends what it holds (its preamble, at least).
   readyIs(key);
}

// The set is ordered by time and key, so the old pair must be erased while m.deadline still holds
// the old time.
void ActivityLoop::noteDeadline(Connection const* key, Member& m) {
   std::optional<Clock::time_point> const now = m.c->isOpen() ? m.c->transport().deadline()
                                                              : std::nullopt;
   if (now == m.deadline) return;
   if (m.deadline) deadlines_.erase({*m.deadline, key});
   m.deadline = now;
   if (now) deadlines_.insert({*now, key});
}

bool ActivityLoop::wakeDue() {
   bool woke = false;
   auto const now = Clock::now();
   while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      Connection const* key = deadlines_.begin()->second;
      // The entry is erased and the member's copy reset together. If the copy stayed, noteDeadline
      // would see an unchanged time after the step and not put it back in the set.
      deadlines_.erase(deadlines_.begin());
      // Noted again after its step, if its transport still waits.
      if (auto it = members_.find(key); it != members_.end()) it->second.deadline.reset();
      readyIs(key);
      woke = true;
   }
   return woke;
}

// Forgets the connection without closing it. The member is moved out first, so its reference keeps
// the connection alive to the end, and the descriptor number is the one noted at joining, whatever
// the transport says now.
void ActivityLoop::drop(Connection const* key) {
   auto it = members_.find(key);
   if (it == members_.end()) return;
   Member m = std::move(it->second);
   members_.erase(it);
   if (m.fd < 0) {
      polled_.erase(std::remove(polled_.begin(), polled_.end(), key), polled_.end());
   } else {
      unwatch(m.fd, key);
   }
   if (m.deadline) deadlines_.erase({*m.deadline, key});
   if (m.from) --m.from->open;
   if (m.c->workListener() == &workListener_) m.c->workListenerIs(nullptr);
}

void ActivityLoop::listenerIs(Ptr<StreamListener> const& l, AcceptHandler onAccept,
                              ListenerOptions const& options) {
   if (!l) throwRangeException("null ValidPtr");
   if (tearingDown_) return;
   // A listener given again gets the new handler and options but keeps its registration and its
   // count of open connections.
   for (auto const& x : listeners_) {
      if (x->listener == l) {
         x->onAccept = std::move(onAccept);
         x->options = options;
         return;
      }
   }
   auto x = std::make_shared<Listener>();
   x->listener = l;
   x->onAccept = std::move(onAccept);
   x->options = options;
   // Watched before it is listed, so a failure here leaves no listener behind.
   watch(l->fd(), x.get(), false, Role::listener);
   listeners_.push_back(std::move(x));
}

void ActivityLoop::listenerDel(Ptr<StreamListener> const& l) {
   auto it = std::find_if(listeners_.begin(), listeners_.end(),
                          [&](std::shared_ptr<Listener> const& x) { return x->listener == l; });
   if (it == listeners_.end()) return;
   // This reference keeps the entry alive after the erase. Clearing registered ends an acceptFrom
   // loop that may be running further up the stack, when a handler removes its own listener.
   std::shared_ptr<Listener> x = *it;
   listeners_.erase(it);
   x->registered = false;
   unwatch(l->fd(), x.get());
}

void ActivityLoop::acceptPauseIs(Seconds s) {
   // Written as a negation so that NaN is refused too.
   if (!(s >= 0)) throwRangeException("an accept pause must not be negative");
   acceptPause_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The first call comes one full period from now. During teardown an id is still returned, but no
// timer is kept.
ActivityLoop::TimerId ActivityLoop::timerIs(Seconds period, std::function<void()> f) {
   if (!(period > 0)) throwRangeException("a timer's period must be positive");
   auto const p =
       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
   TimerId id = nextTimer_++;
   if (!tearingDown_) timers_.emplace(id, Timer{Clock::now() + p, p, std::move(f)});
   return id;
}

void ActivityLoop::timerDel(TimerId id) { timers_.erase(id); }

void ActivityLoop::fdWatchIs(int fd, ReadableHandler onReadable) {
   if (fd < 0) throwRangeException("a watched descriptor must not be negative");
   if (tearingDown_) return;
   if (auto it = fdWatches_.find(fd); it != fdWatches_.end()) {
      it->second->onReadable = std::move(onReadable);
      return;
   }
   // watched_ has one entry per descriptor, so a second use would take the registration away from
   // the first.
   if (auto it = watched_.find(fd); it != watched_.end()) {
      throwRangeException(format("descriptor %d is watched for a %s already", fd,
                                 it->second.role == Role::listener ? "listener" : "connection"));
   }
   auto w = std::make_shared<FdWatch>(FdWatch{fd, std::move(onReadable)});
   watch(fd, w.get(), false, Role::descriptor);
   fdWatches_.emplace(fd, std::move(w));
}

void ActivityLoop::fdWatchDel(int fd) {
   auto it = fdWatches_.find(fd);
   if (it == fdWatches_.end()) return;
   unwatch(fd, it->second.get());
   fdWatches_.erase(it);
}

void ActivityLoop::pause(Listener& l, String8 const& why) {
   ++acceptFailures_;
   lastAcceptFailure_ = why;
   // Level-triggered, a listener whose accept fails would wake every round until it succeeds.
   unwatch(l.listener->fd(), &l);
   l.pausedUntil = Clock::now() + acceptPause_;
}

bool ActivityLoop::resumeListeners() {
   bool resumed = false;
   auto const now = Clock::now();
   for (auto const& l : listeners_) {
      // Listeners that are not paused, or whose pause has not run out, are left as they are.
      if (!l->pausedUntil || *l->pausedUntil > now) continue;
      l->pausedUntil.reset();
      watch(l->listener->fd(), l.get(), false, Role::listener);
      resumed = true;
   }
   return resumed;
}

// Accepts until the listener has nothing more to give, is paused or is removed. A failed accept
// pauses this listener and leaves the rest of the loop running.
bool ActivityLoop::acceptFrom(std::shared_ptr<Listener> const& l) {
   bool progress = false;
   // The handler may remove this listener, or add others, while we go.
   while (l->registered && !l->pausedUntil && !tearingDown_) {
      Ptr<StreamConnection> c;
      try {
         Expect expect(Exception::anyId);
         c = l->listener->accept(l->options.connection);
      } catch (Exception const& e) {
         pause(*l, e.message());
         break;
      } catch (std::bad_alloc const&) {
         pause(*l, "cannot accept on " + l->listener->description() + ": out of memory");
         break;
      }
      if (!c) break;
      progress = true;
      // A cap of 0 means no limit. With a cap of 2 and 2 open, the next connection is accepted
      // just to be told why and closed, and the loop goes on to the one after it.
      std::size_t const cap = l->options.maxConnections;
      if (cap && l->open >= cap) {
         ++connectionsRefused_;
         String8 const why =
             format("%s serves at most %zu connections at once", l->listener->description().c_str(), cap);
         // The peer hears why, or it could only guess and try again.
         c->demuxer()->closingNoticeIs("this connection: " + why);
         c->flush();
         c->close(why + "; this one was refused");
         continue;
      }
      // The handler is copied because it may replace itself while it runs. It is called before
      // join, so it can set the connection up before the first step; if it closes the connection,
      // join ignores it.
      AcceptHandler const onAccept = l->onAccept;
      if (onAccept) onAccept(c);
      try {
         Expect expect(Exception::anyId);
         join(c, l);
      } catch (Exception const& e) {
         // The kernel would not watch one more descriptor: like running out of them.
         c->close(e.message());
         pause(*l, e.message());
         break;
      }
   }
   return progress;
}

// The due ids are gathered first, because a timer's function may add or remove timers and so
// change the map being walked.
bool ActivityLoop::runTimers() {
   auto const now = Clock::now();
   std::vector<TimerId> due;
   for (auto const& [id, t] : timers_) {
      if (t.due <= now) due.push_back(id);
   }
   for (TimerId id : due) {
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // removed by an earlier timer of this round
      // Counted from now, not from the missed time, so lost periods are not made up: a 1-second
      // timer reached 3.5 seconds late runs once and is next due a second from now.
      it->second.due = now + it->second.period;
      // Copied so that a timer which removes itself does not destroy the function that is running.
      auto f = it->second.f;
      f();
   }
   return !due.empty();
}

// Returns how long epoll_wait may sleep: 0 if there is work already, otherwise the time to the
// nearest timer, listener resumption or transport deadline, and never more than a non-negative
// timeoutMs. A negative timeoutMs sets no limit. With a timer due in 2.3 ms the wait is 3 ms, or 2
// if timeoutMs is 2.
int ActivityLoop::nextTimeout(int timeoutMs) const {
   if (!ready_.empty()) return 0;
   // Epoll can't report these transports, so they are asked directly. Being writable counts only
   // when the connection has something to write, or the loop would never sleep.
   for (Connection const* key : polled_) {
      StreamConnection const& c = *members_.at(key).c;
      ByteTransport const& t = c.transport();
      if (c.hasWork() || t.readable() || (c.wantsWrite() && t.writable())) return 0;
   }
   std::optional<Clock::time_point> next;
   for (auto const& [id, t] : timers_) {
      if (!next || t.due < *next) next = t.due;
   }
   for (auto const& l : listeners_) {
      if (l->pausedUntil && (!next || *l->pausedUntil < *next)) next = *l->pausedUntil;
   }
   if (!deadlines_.empty() && (!next || deadlines_.begin()->first < *next)) {
      next = deadlines_.begin()->first;
   }
   if (!next) return timeoutMs;
   // Rounded up: a wait cut short of the deadline would come back to wait again, and again.
   auto const ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
   // The cap keeps a far deadline within an int; waking early merely leads to another wait.
   int const wait = ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
   return timeoutMs < 0 ? wait : std::min(wait, timeoutMs);
}

bool ActivityLoop::serviceConnections() {
   ++round_;
   // What was ready before this round, then the polled transports; each once. Connections may
   // join, close or be dropped while we go, so we hold them and look each up again.
   std::vector<Ptr<StreamConnection>> batch;
   batch.reserve(ready_.size() + polled_.size());
   auto take = [&](Connection const* key) {
      auto it = members_.find(key);
      if (it == members_.end() || it->second.steppedInRound == round_) return;
      it->second.ready = false;
      it->second.steppedInRound = round_;
      batch.push_back(it->second.c);
   };
   // After the swap, connections made ready by another's step collect in the now empty list and
   // wait for the next round, so one round can't go on without end.
   std::vector<Connection const*> ready;
   ready.swap(ready_);
   for (Connection const* key : ready) take(key);
   for (Connection const* key : std::vector<Connection const*>(polled_)) take(key);

   bool progress = false;
   for (auto const& c : batch) {
      Connection const* key = c.ptr();
      if (!members_.count(key)) continue;
      if (c->isOpen()) {
         // While this is set, readyIs ignores the connection's own signals; hasWork is asked after
         // the step instead. It must be reset even when the step throws, or later signals for this
         // connection would be lost.
         stepping_ = key;
         try {
            progress = c->step() || progress;
         } catch (...) {
            stepping_ = nullptr;
            throw;
         }
         stepping_ = nullptr;
      }
      // Looked up again, since the step may have removed the connection or added others.
      auto it = members_.find(key);
      if (it == members_.end()) continue;
      if (!c->isOpen()) {
         drop(key);
         continue;
      }
      try {
         Expect expect(Exception::anyId);
         // Asks for write events just while there is something to write. A descriptor that is
         // mostly writable would otherwise wake every round.
         watch(it->second.fd, key, c->wantsWrite());
      } catch (Exception const& e) {
         c->close(e.message());
         drop(key);
         continue;
      }
      noteDeadline(key, it->second);
      if (c->hasWork()) readyIs(key);
   }
   return progress;
}

// Runs one round and tells whether anything happened. Timers and deadlines come before the
// connections, so that what they make ready is stepped in the same round; deferred notifications
// come last, and any pending at the start keep the wait at 0.
bool ActivityLoop::runOnce(int timeoutMs) {
   if (tearingDown_) return false;
   bool progress = resumeListeners();
   if (deferredNotificationsPending()) timeoutMs = 0;
   epoll_event events[eventsPerRound];
   int const n =
       ::epoll_wait(epoll_, events, eventsPerRound, progress ? 0 : nextTimeout(timeoutMs));
   // An interrupted wait is no error: n is negative, the event loop below is skipped and the rest
   // of the round runs as usual.
   if (n < 0 && errno != EINTR) {
      throwRangeException(String8("epoll_wait: ") + std::strerror(errno));
   }
   progress = n > 0 || progress;
   for (int i = 0; i < n; ++i) {
      // Looked up afresh for each event: an accept handler may have changed what is watched.
      auto w = watched_.find(events[i].data.fd);
      if (w == watched_.end()) continue;
      if (w->second.role == Role::connection) {
         readyIs(static_cast<Connection const*>(w->second.owner));
         continue;
      }
      if (w->second.role == Role::descriptor) {
         auto f = fdWatches_.find(events[i].data.fd);
         // The descriptor may have been given up and watched anew, so the entry must be the very
         // one that was registered.
         if (f == fdWatches_.end() || f->second.get() != w->second.owner) continue;
         // Keeps the watch alive if the handler removes it.
         std::shared_ptr<FdWatch> const held = f->second;
         ReadableHandler const onReadable = held->onReadable;
         if (onReadable) onReadable();
         continue;
      }
      void const* owner = w->second.owner;
      // The owner is compared by address and never dereferenced.
      for (auto const& l : listeners_) {
         if (l.get() != owner) continue;
         std::shared_ptr<Listener> const held = l;
         progress = acceptFrom(held) || progress;
         break;
      }
   }
   progress = runTimers() || progress;
   progress = wakeDue() || progress;
   progress = serviceConnections() || progress;
   progress = runDeferredNotifications() || progress;
   return progress;
}

// The idle round that ends the loop is counted too: two busy rounds and an idle one give 3. A
// result equal to maxRounds may mean that work is left.
std::size_t ActivityLoop::runUntilIdle(std::size_t maxRounds) {
   std::size_t rounds = 0;
   while (rounds < maxRounds) {
      ++rounds;
      if (!runOnce(0)) break;
   }
   return rounds;
}

std::size_t runUntilIdle(std::initializer_list<ActivityLoop*> loops, std::size_t maxPasses) {
   std::size_t passes = 0;
   while (passes < maxPasses) {
      ++passes;
      bool progress = false;
      // runOnce stands on the left of the || so that every loop runs in each pass, even after
      // another has made progress. One loop's work may feed another, so a pass must be idle in all
      // of them to end this.
      for (ActivityLoop* loop : loops) progress = loop->runOnce(0) || progress;
      if (!progress) break;
   }
   return passes;
}

// The flag is looked at between rounds, so a round in which it is set still runs to its end.
// Setting it before this call has no effect.
void ActivityLoop::run() {
   stopped_ = false;
   while (!stopped_) runOnce(-1);
}

}  // namespace Zel

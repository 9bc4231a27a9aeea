#include <Zel/ActivityLoop.h>
#include <Zel/ActivityStateMachine.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLogOut.h>

#include <sys/epoll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zel {

ActivityLoop::ActivityLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
   if (epoll_ < 0) throwRangeException(String8("epoll_create1: ") + std::strerror(errno));
}

ActivityLoop::~ActivityLoop() {
   for (auto& c : connections_) c->close("the loop has ended");
   connections_.clear();
   listeners_.clear();
   ::close(epoll_);
}

void ActivityLoop::watch(int fd, void const* owner, bool write) {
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
   watched_[fd] = {owner, write};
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
   if (!c->isOpen()) return;
   if (std::find(connections_.begin(), connections_.end(), c) != connections_.end()) return;
   connections_.push_back(c);
   fds_[c.ptr()] = c->transport().fd();
   watch(c->transport().fd(), c.ptr(), c->wantsWrite());
}

void ActivityLoop::listenerIs(Ptr<UnixSocketListener> const& l, AcceptHandler onAccept,
                              StreamConnection::Options const& options) {
   if (!l) throwRangeException("null ValidPtr");
   listeners_.push_back({l, std::move(onAccept), options});
   watch(l->fd(), l.ptr(), false);
}

void ActivityLoop::listenerDel(Ptr<UnixSocketListener> const& l) {
   auto it = std::find_if(listeners_.begin(), listeners_.end(),
                          [&](Listener const& x) { return x.listener == l; });
   if (it == listeners_.end()) return;
   unwatch(l->fd(), l.ptr());
   listeners_.erase(it);
}

ActivityLoop::TimerId ActivityLoop::timerIs(Seconds period, std::function<void()> f) {
   if (!(period > 0)) throwRangeException("a timer's period must be positive");
   auto const p = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
       std::chrono::duration<double>(period));
   TimerId id = nextTimer_++;
   timers_.emplace(id, Timer{std::chrono::steady_clock::now() + p, p, std::move(f)});
   return id;
}

void ActivityLoop::timerDel(TimerId id) { timers_.erase(id); }

bool ActivityLoop::acceptAll(Listener& l) {
   bool progress = false;
   while (Ptr<StreamConnection> c = l.listener->accept(l.options)) {
      progress = true;
      if (l.onAccept) l.onAccept(c);
      connectionIs(c);
   }
   return progress;
}

bool ActivityLoop::runTimers() {
   auto const now = std::chrono::steady_clock::now();
   std::vector<TimerId> due;
   for (auto const& [id, t] : timers_) {
      if (t.due <= now) due.push_back(id);
   }
   for (TimerId id : due) {
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // removed by an earlier timer of this round
      it->second.due = now + it->second.period;
      auto f = it->second.f;
      f();
   }
   return !due.empty();
}

int ActivityLoop::nextTimeout(int timeoutMs) const {
   for (auto const& c : connections_) {
      ByteTransport& t = c->transport();
      if (c->hasWork() || (t.fd() < 0 && (t.readable() || (c->wantsWrite() && t.writable())))) {
         return 0;
      }
   }
   if (timers_.empty()) return timeoutMs;
   auto const now = std::chrono::steady_clock::now();
   auto next = timers_.begin()->second.due;
   for (auto const& [id, t] : timers_) next = std::min(next, t.due);
   auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
   int const wait = ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
   return timeoutMs < 0 ? wait : std::min(wait, timeoutMs);
}

bool ActivityLoop::serviceConnections() {
   bool progress = false;
   // Connections may join (accepts) or close while we go; work on a snapshot.
   std::vector<Ptr<StreamConnection>> snapshot = connections_;
   for (auto const& c : snapshot) {
      if (!c->isOpen()) continue;
      progress = c->step() || progress;
   }
   dropClosed();
   for (auto const& c : connections_) watch(c->transport().fd(), c.ptr(), c->wantsWrite());
   return progress;
}

void ActivityLoop::dropClosed() {
   for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->isOpen()) {
         ++it;
         continue;
      }
      auto fd = fds_.find(it->ptr());
      if (fd != fds_.end()) {
         unwatch(fd->second, it->ptr());
         fds_.erase(fd);
      }
      it = connections_.erase(it);
   }
}

bool ActivityLoop::runOnce(int timeoutMs) {
   if (deferredNotificationsPending()) timeoutMs = 0;
   epoll_event events[64];
   int const n = ::epoll_wait(epoll_, events, 64, nextTimeout(timeoutMs));
   if (n < 0 && errno != EINTR) {
      throwRangeException(String8("epoll_wait: ") + std::strerror(errno));
   }
   bool progress = n > 0;
   for (int i = 0; i < n; ++i) {
      for (auto& l : listeners_) {
         if (l.listener->fd() == events[i].data.fd) {
            progress = acceptAll(l) || progress;
            break;
         }
      }
   }
   progress = runTimers() || progress;
   // Every connection gets its step: a socket that was not reported costs one failed read.
   progress = serviceConnections() || progress;
   progress = runDeferredNotifications() || progress;
   return progress;
}

std::size_t ActivityLoop::runUntilIdle(std::size_t maxRounds) {
   std::size_t rounds = 0;
   while (rounds < maxRounds) {
      ++rounds;
      if (!runOnce(0)) break;
   }
   return rounds;
}

void ActivityLoop::run() {
   stopped_ = false;
   while (!stopped_) runOnce(-1);
}

}  // namespace Zel

/*
 * Relays bytes between mirrors and the publisher in a single poll loop, while cutting, stalling
 * and splitting the traffic at random. The constructor listens before it starts the thread, so a
 * mirror can connect as soon as the object exists. Each round works out what every link may do and
 * when the next event is due, waits, moves bytes through the two buffers of each link, and then
 * applies the faults that have come due. The links and the generator belong to that thread alone;
 * other threads reach it only through the atomics and through the counts, which are copied under a
 * mutex.
 */
#include "FaultProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <random>
#include <stdexcept>
#include <vector>

namespace hwe2e {

namespace {

using Clock = std::chrono::steady_clock;

// What one direction of a link holds at most: a stalled direction holds still, so its sender's
// output (and socket) fill up behind it.
constexpr std::size_t directionCapacity = 32 * 1024;
// The socket buffer of the proxy's ends, so that a reader cannot be far ahead of the pieces.
constexpr int socketBuffer = 4096;

// Takes fractions, so 0.5 is half a millisecond and not 0.
Clock::duration ms(double v) {
   return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(v));
}

// Refusing a path that fills sun_path leaves at least one zero byte behind it, from the
// initialisation above.
sockaddr_un addressOf(std::string const& path) {
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   if (path.empty() || path.size() >= sizeof a.sun_path) {
      throw std::runtime_error("socket path too long: " + path);
   }
   std::memcpy(a.sun_path, path.data(), path.size());
   return a;
}

// Setting -1 makes a second call harmless; without it, a number reused since by another descriptor
// could be closed.
void closeFd(int& fd) {
   if (fd >= 0) ::close(fd);
   fd = -1;
}

// Keeps head <= tail <= directionCapacity. A new direction is not stalled, since stalledUntil
// starts at the clock's epoch.
struct Direction {
   std::vector<char> bytes = std::vector<char>(directionCapacity);
   std::size_t head = 0;  // bytes[head, tail) are read and not yet delivered
   std::size_t tail = 0;
   Clock::time_point stalledUntil;
   Clock::time_point nextStall;
   std::size_t held() const { return tail - head; }
   bool stalled(Clock::time_point now) const { return now < stalledUntil; }
};

// Holds both descriptors but has no destructor, so whoever removes a link must close them first.
struct Link {
   int mirror = -1;
   int publisher = -1;
   Direction down;  // publisher to mirror
   Direction up;    // mirror to publisher
   Clock::time_point cutAt;
   // Once cut: one end is closed, the other closes at lingerUntil.
   bool cut = false;
   Clock::time_point lingerUntil;
};

}  // namespace

struct FaultProxy::State {
   std::mt19937_64 rng;
   Faults faults;
   Counts counts;

   // The distribution takes a rate, the inverse of the mean: a mean of 80 gives 0.0125. The mean
   // must be above 0.
   double exponential(double mean) { return std::exponential_distribution<double>(1 / mean)(rng); }
   double uniform(double lo, double hi) {
      return std::uniform_real_distribution<double>(lo, hi)(rng);
   }
   std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

   // Of the 100 draws, 0 to 84 give a small piece, 85 to 97 a large one, and 98 and 99 all that is
   // held. With 100 bytes held, a large draw of 3000 is cut to 100. The caller makes sure that
   // something is held, so a piece is never empty.
   std::size_t pieceSize(std::size_t held) {
      std::size_t const kind = below(100);
      std::size_t const size = kind < 85   ? 1 + below(faults.smallPiece)
                               : kind < 98 ? 1 + below(faults.largePiece)
                                           : held;
      return std::min(size, held);
   }
};

FaultProxy::FaultProxy(std::string listenPath, std::string upstreamPath, std::uint64_t seed,
                       Faults const& faults)
    : listenPath_(std::move(listenPath)), upstreamPath_(std::move(upstreamPath)) {
   sockaddr_un const a = addressOf(listenPath_);
   listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
   if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr const*>(&a), sizeof a) != 0 ||
       ::listen(listener_, 16) != 0) {
      int const err = errno;
      // The destructor does not run when the constructor throws, so the listener is closed here,
      // after errno has been kept.
      closeFd(listener_);
      throw std::runtime_error("the proxy cannot listen on " + listenPath_ + ": " +
                               std::strerror(err));
   }
   (void)addressOf(upstreamPath_);
   // Started last, when the upstream path has passed its check too: an exception inside run()
   // would end the program instead of reaching the caller.
   thread_ = std::thread([this, seed, faults] { run(seed, faults); });
}

FaultProxy::~FaultProxy() {
   stop_ = true;
   // The thread polls the listener, so it must have ended before the descriptor is closed.
   thread_.join();
   closeFd(listener_);
   ::unlink(listenPath_.c_str());
}

FaultProxy::Counts FaultProxy::counts() const {
   std::lock_guard<std::mutex> lock(countsMutex_);
   return counts_;
}

void FaultProxy::run(std::uint64_t seed, Faults faults) {
   State s{std::mt19937_64(seed), faults, {}};
   // A list, because the loop keeps pointers to links while accept() adds more; a vector could
   // move them.
   std::list<Link> links;
   sockaddr_un const upstream = addressOf(upstreamPath_);

   auto scheduleStall = [&](Direction& d, Clock::time_point from) {
      d.nextStall = from + ms(s.exponential(faults.meanStallGapMs));
   };
   auto accept = [&](Clock::time_point now) {
      // The listener does not block, so this takes every waiting connection and ends when
      // accept4() has no more.
      for (;;) {
         int m = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
         if (m < 0) return;
         int p = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
         if (p < 0 ||
             ::connect(p, reinterpret_cast<sockaddr const*>(&upstream), sizeof upstream) != 0) {
            // Nobody to link to (or the publisher's backlog is full): the mirror tries again.
            closeFd(p);
            closeFd(m);
            ++s.counts.unlinked;
            continue;
         }
         for (int fd : {m, p}) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof(int));
         Link& l = links.emplace_back();
         l.mirror = m;
         l.publisher = p;
         bool const longer = s.uniform(0, 1) < faults.longLifeShare;
         l.cutAt = now + ms(s.exponential(longer ? faults.meanLongLifeMs : faults.meanLifeMs));
         scheduleStall(l.down, now);
         scheduleStall(l.up, now);
         ++s.counts.links;
      }
   };
   // Reads what `from` has into `d`; false when that end has closed or failed.
   auto pull = [&](int from, Direction& d) {
      // Makes room at the back once the tail has reached the end. With head at 30000 and tail at
      // 32768, the 2768 held bytes move to the front and 30000 bytes are free again.
      if (d.tail == directionCapacity && d.head > 0) {
         std::memmove(d.bytes.data(), d.bytes.data() + d.head, d.held());
         d.tail -= d.head;
         d.head = 0;
      }
      std::size_t const room = directionCapacity - d.tail;
      // A read of no bytes would return 0 and look like a closed end.
      if (room == 0) return true;
      ssize_t const n = ::read(from, d.bytes.data() + d.tail, room);
      if (n > 0) d.tail += static_cast<std::size_t>(n);
      if (n > 0) return true;
      return n < 0 && (errno == EAGAIN || errno == EINTR);
   };
   // Writes a burst of pieces of `d` to `to`; false when that end has failed.
   auto push = [&](int to, Direction& d, std::uint64_t& delivered) {
      std::size_t const burst = 1 + s.below(16);
      for (std::size_t i = 0; i < burst && d.held() > 0; ++i) {
         std::size_t const piece = s.pieceSize(d.held());
         // Without MSG_NOSIGNAL, writing to a closed end would raise SIGPIPE and could end the
         // whole test process.
         ssize_t const n = ::send(to, d.bytes.data() + d.head, piece, MSG_NOSIGNAL);
         // A full socket is no failure: head has not moved, so the same bytes are tried again in a
         // later round.
         if (n < 0) return errno == EAGAIN || errno == EINTR;
         d.head += static_cast<std::size_t>(n);
         delivered += static_cast<std::uint64_t>(n);
         ++s.counts.pieces;
      }
      if (d.head == d.tail) d.head = d.tail = 0;
      return true;
   };
   auto cut = [&](Link& l, Clock::time_point now) {
      l.cut = true;
      ++s.counts.cuts;
      // Counted before anything is closed. A link that one of its ends closed does not come
      // through here, so it adds to neither the cuts nor the lost bytes.
      s.counts.lost += l.down.held() + l.up.held();
      closeFd(s.below(2) ? l.mirror : l.publisher);
      l.lingerUntil = now + ms(s.uniform(0, faults.lingerMaxMs));
   };

   std::vector<pollfd> fds;
   std::vector<Link*> owners;  // the link of each entry of fds after the listener's
   while (!stop_) {
      auto const now = Clock::now();
      // Read once per round, so that the deadlines and the faults of that round agree.
      bool const calm = calm_;
      // No wait is longer than about 5 ms, which bounds how late stop_ and calm_ are noticed.
      auto next = now + ms(5);
      fds.assign(1, pollfd{listener_, POLLIN, 0});
      // Has an empty entry for the listener, so that owners[i] goes with fds[i].
      owners.assign(1, nullptr);
      for (Link& l : links) {
         // A cut link is not polled any more, so its open end stays unread until the linger is
         // over.
         if (l.cut) {
            next = std::min(next, l.lingerUntil);
            continue;
         }
         if (!calm) {
            next = std::min({next, l.cutAt, l.down.nextStall, l.up.nextStall});
         }
         // What one end wants: `in` is the direction it feeds and `out` the one it receives. A
         // stalled or full `in` asks for no input, so data backs up in the sender.
         auto events = [&](Direction const& in, Direction const& out) {
            short e = 0;
            if (!in.stalled(now) && in.held() < directionCapacity) e |= POLLIN;
            if (!out.stalled(now) && out.held() > 0) e |= POLLOUT;
            return e;
         };
         for (Direction* d : {&l.down, &l.up}) {
            if (d->stalled(now)) next = std::min(next, d->stalledUntil);
         }
         fds.push_back({l.mirror, events(l.up, l.down), 0});
         fds.push_back({l.publisher, events(l.down, l.up), 0});
         owners.push_back(&l);
         owners.push_back(&l);
      }
      auto const wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      // The wait is cut to whole milliseconds, so a deadline 0.4 ms away gives 0 and the loop goes
      // round again. A negative timeout would make poll() wait without end, hence the floor of 0.
      int const n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
      if (n < 0 && errno != EINTR) break;
      auto const after = Clock::now();
      // Links added here have no entry in fds yet and are first polled in the next round.
      if (fds[0].revents & POLLIN) accept(after);
      // Each link's two entries follow each other.
      for (std::size_t i = 1; i + 1 < fds.size(); i += 2) {
         Link& l = *owners[i];
         pollfd const& m = fds[i];
         pollfd const& p = fds[i + 1];
         bool ok = true;
         // poll() reports POLLHUP and POLLERR even when they were not asked for. The pull stands
         // left of `ok`, so both ends are read whatever the other gave.
         if (m.revents & (POLLIN | POLLHUP | POLLERR)) ok = pull(l.mirror, l.up) && ok;
         if (p.revents & (POLLIN | POLLHUP | POLLERR)) ok = pull(l.publisher, l.down) && ok;
         // An end that hung up while its direction was stalled or full is gone all the same.
         if ((m.revents | p.revents) & (POLLHUP | POLLERR)) ok = false;
         if (ok && (m.revents & POLLOUT)) ok = push(l.mirror, l.down, s.counts.bytesToMirrors);
         if (ok && (p.revents & POLLOUT)) ok = push(l.publisher, l.up, s.counts.bytesToPublisher);
         if (!ok) {
            // Closed by an end: the other end learns it at once.
            closeFd(l.mirror);
            closeFd(l.publisher);
            l.cut = true;
            // Already due, so the loop below removes the link in this same round.
            l.lingerUntil = after;
         }
      }
      for (auto it = links.begin(); it != links.end();) {
         Link& l = *it;
         if (l.cut && after >= l.lingerUntil) {
            // One end is closed already; closeFd() skips it.
            closeFd(l.mirror);
            closeFd(l.publisher);
            it = links.erase(it);
            continue;
         }
         if (!l.cut && !calm) {
            if (after >= l.cutAt) {
               cut(l, after);
            } else {
               for (Direction* d : {&l.down, &l.up}) {
                  if (after < d->nextStall) continue;
                  d->stalledUntil = after + ms(s.uniform(0.5, faults.stallMaxMs));
                  // The gap counts from the end of this stall, so the stalls of one direction
                  // never overlap.
                  scheduleStall(*d, d->stalledUntil);
                  ++s.counts.stalls;
               }
            }
         }
         ++it;
      }
      open_ = static_cast<std::size_t>(
          std::count_if(links.begin(), links.end(), [](Link const& l) { return !l.cut; }));
      // Taken once per round and only for the copy, so counts() gives the figures as of the last
      // finished round.
      std::lock_guard<std::mutex> lock(countsMutex_);
      counts_ = s.counts;
   }
   for (Link& l : links) {
      closeFd(l.mirror);
      closeFd(l.publisher);
   }
}

}  // namespace hwe2e

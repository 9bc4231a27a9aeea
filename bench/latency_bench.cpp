// How long a change takes to reach its mirrors, and how many of them see it:
//   - BM_Latency/<mirrors>/<rate>: a publisher process stamps `version` of a status with the
//     monotonic clock, `rate` times a second (0: as fast as it can), for `runSeconds`; each of
//     `mirrors` processes mirrors the status and records, for every change its copy announces,
//     now minus the stamp. Counters: p50, p99 and p99.9 of those delays in microseconds over all
//     mirrors, `seen_share` (changes announced by the mirrors over changes written times
//     mirrors: below 1 when a mirror that could not keep up had changes coalesced), and the
//     changes written per second.
//   - BM_Baseline_RawLatency/<mirrors>/<rate>: the same stamps in frames of the same size, written
//     raw to the same kind of socket by the same kind of loop (each round's bytes handed to the
//     socket before the next round, waiting for room when it has none), and read frame by frame.
// Every delay is kept in a histogram with about 3% resolution; the monotonic clock is the same in
// every process of the machine.
#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/UnixSocket.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "StreamFixture.h"

namespace {

using namespace bench;
using Hostwatch::GeneralStatus;

constexpr double runSeconds = 0.5;
// Changes made between two rounds of the publisher's loop when it writes as fast as it can, and
// at most when it is behind its rate.
constexpr U32 changesPerRound = 16;

U64 nowNs() {
   timespec t{};
   ::clock_gettime(CLOCK_MONOTONIC, &t);
   return U64(t.tv_sec) * 1000000000u + U64(t.tv_nsec);
}

// Delays in nanoseconds: exact below 32, then 32 buckets per power of two.
struct Histogram {
   static constexpr std::size_t buckets = 2048;
   std::array<U64, buckets> count{};

   static std::size_t bucketOf(U64 v) {
      if (v < 32) return std::size_t(v);
      int const e = 63 - std::countl_zero(v);
      return 32 + std::size_t(e - 5) * 32 + std::size_t((v >> (e - 5)) - 32);
   }
   static U64 lowestOf(std::size_t b) {
      if (b < 32) return b;
      std::size_t const e = (b - 32) / 32 + 5;
      return (U64(32 + (b - 32) % 32)) << (e - 5);
   }
   void add(U64 v) { ++count[bucketOf(v)]; }
   void add(Histogram const& h) {
      for (std::size_t i = 0; i < buckets; ++i) count[i] += h.count[i];
   }
   U64 total() const {
      U64 n = 0;
      for (U64 c : count) n += c;
      return n;
   }
   // The delay below which the share `q` of the samples lie, in microseconds.
   double quantileUs(double q) const {
      U64 const n = total();
      if (!n) return 0;
      U64 const rank = U64(q * double(n - 1));
      U64 seen = 0;
      for (std::size_t i = 0; i < buckets; ++i) {
         seen += count[i];
         if (seen > rank) return double(lowestOf(i)) / 1000.0;
      }
      return 0;
   }
};

// ---- the mirror processes

struct Mirror {
   pid_t pid = -1;
   int ack = -1;     // read end: one byte once it is ready
   int report = -1;  // read end: its histogram, when it ends
};

template <class Body>
Mirror forkMirror(Body const& body) {
   int ack[2], report[2];
   if (::pipe(ack) != 0 || ::pipe(report) != 0) std::abort();
   Mirror m;
   m.pid = ::fork();
   if (m.pid == 0) {
      ::close(ack[0]);
      ::close(report[0]);
      Histogram h;
      body(ack[1], h);
      auto const* p = reinterpret_cast<char const*>(&h);
      for (std::size_t left = sizeof h; left;) {
         ssize_t const n = ::write(report[1], p, left);
         if (n <= 0) break;
         p += n;
         left -= std::size_t(n);
      }
      ::_exit(0);
   }
   ::close(ack[1]);
   ::close(report[1]);
   m.ack = ack[0];
   m.report = report[0];
   return m;
}

void awaitReady(std::vector<Mirror> const& mirrors, Zel::ActivityLoop* loop) {
   for (Mirror const& m : mirrors) {
      for (;;) {
         pollfd p{m.ack, POLLIN, 0};
         if (::poll(&p, 1, loop ? 0 : 100) == 1) break;
         if (loop) loop->runOnce(1);
      }
      U8 b;
      (void)!::read(m.ack, &b, 1);
   }
}

Histogram collect(std::vector<Mirror>& mirrors) {
   Histogram all;
   for (Mirror& m : mirrors) {
      Histogram h;
      auto* p = reinterpret_cast<char*>(&h);
      std::size_t got = 0;
      while (got < sizeof h) {
         ssize_t const n = ::read(m.report, p + got, sizeof h - got);
         if (n <= 0) break;
         got += std::size_t(n);
      }
      if (got == sizeof h) all.add(h);
      int status = 0;
      ::waitpid(m.pid, &status, 0);
      ::close(m.ack);
      ::close(m.report);
   }
   return all;
}

// Records the delay of every stamp its copy announces.
class StampRecorder : public GeneralStatus::Notifiee {
public:
   explicit StampRecorder(Histogram& h) : h_(h) {}
   void onVersion() override {
      U64 const now = nowNs();
      U64 const stamp = rawNotifier()->version();
      if (stamp && stamp <= now) h_.add(now - stamp);
   }

private:
   Histogram& h_;
};

void mirrorStamps(std::string const& path, int ack, Histogram& h) {
   Zel::ActivityLoop loop;
   Mirroring m(loop, path);
   Ptr<StampRecorder> recorder;
   while (m.c->isOpen()) {
      loop.runOnce(50);
      if (!recorder && m.inSync()) {
         auto* copy = dynamic_cast<GeneralStatus*>(m.mounts->entry("sw")->entity());
         recorder = Ptr<StampRecorder>(new StampRecorder(h));
         recorder->notifierIs(Ptr<Zel::PtrInterface const>(copy));
         recorder->isRegisteredNotifieeIs(true);
         sendAck(ack);
      }
   }
}

// ---- the publisher's pacing, shared by both

// Calls `stamp()` `rate` times a second (as fast as it can when 0) for runSeconds, and `round()`
// between; the number of stamps.
template <class Stamp, class Round>
U64 paced(U64 rate, Stamp const& stamp, Round const& round) {
   U64 const start = nowNs();
   U64 const end = start + U64(runSeconds * 1e9);
   U64 const period = rate ? 1000000000u / rate : 0;
   U64 next = start, written = 0;
   for (U64 now = start; now < end; now = nowNs()) {
      for (U32 i = 0; i < changesPerRound && (!rate || next <= now); ++i) {
         stamp(nowNs());
         ++written;
         next += period;
      }
      round();
   }
   return written;
}

void report(benchmark::State& state, Histogram const& h, U64 written, std::size_t mirrors) {
   state.counters["p50_us"] = h.quantileUs(0.5);
   state.counters["p99_us"] = h.quantileUs(0.99);
   state.counters["p999_us"] = h.quantileUs(0.999);
   state.counters["seen_share"] = double(h.total()) / double(written * mirrors);
   state.counters["changes_per_second"] = double(written) / runSeconds;
}

// ---- through the library

void BM_Latency(benchmark::State& state) {
   std::size_t const mirrorCount = std::size_t(state.range(0));
   U64 const rate = U64(state.range(1));
   for (auto _ : state) {
      std::string const path = socketPath("latency");
      Publishing pub(path);
      Zel::ActivityLoop& loop = pub.loop;
      auto sw = Ptr<GeneralStatus>(new GeneralStatus("sw"));
      pub.dir->entryIs("sw", sw);
      std::vector<Mirror> mirrors;
      for (std::size_t i = 0; i < mirrorCount; ++i) {
         mirrors.push_back(forkMirror([&](int ack, Histogram& h) { mirrorStamps(path, ack, h); }));
      }
      awaitReady(mirrors, &loop);
      U64 const written =
          paced(rate, [&](U64 stamp) { sw->versionIs(stamp); }, [&] { loop.runOnce(0); });
      // Everything written reaches the mirrors before they are let go.
      U64 const drainUntil = nowNs() + 2000000000u;
      for (bool drained = false; !drained && nowNs() < drainUntil;) {
         loop.runOnce(1);
         drained = true;
         for (auto const& c : pub.subs) drained = drained && c->out()->bufferedBytes() == 0;
      }
      for (auto const& c : pub.subs) c->close("done");
      loop.runOnce(0);
      report(state, collect(mirrors), written, mirrorCount);
   }
}

// ---- raw

// A frame of the size of the one `version` travels in: 4 + 22 + 1 + 8 + 1 bytes, the stamp at 27.
constexpr std::size_t rawFrame = 36;
constexpr std::size_t stampOffset = 27;

void putU64(U8* at, U64 v) {
   for (int i = 7; i >= 0; --i, v >>= 8) at[i] = U8(v);
}
U64 getU64(U8 const* at) {
   U64 v = 0;
   for (int i = 0; i < 8; ++i) v = (v << 8) | at[i];
   return v;
}

int rawSocketAt(std::string const& path, bool listen) {
   int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   std::memcpy(a.sun_path, path.data(), path.size());
   auto* sa = reinterpret_cast<sockaddr*>(&a);
   bool const ok = listen ? ::bind(fd, sa, sizeof a) == 0 && ::listen(fd, 64) == 0
                          : ::connect(fd, sa, sizeof a) == 0;
   if (!ok) std::abort();
   return fd;
}

void readRawStamps(std::string const& path, int ack, Histogram& h) {
   int const fd = rawSocketAt(path, false);
   sendAck(ack);
   std::vector<U8> buf(256 * 1024);
   std::size_t have = 0;
   for (;;) {
      ssize_t const n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
      if (n <= 0) break;
      have += std::size_t(n);
      U64 const now = nowNs();
      std::size_t at = 0;
      for (; have - at >= rawFrame; at += rawFrame) {
         U64 const stamp = getU64(&buf[at + stampOffset]);
         if (stamp <= now) h.add(now - stamp);
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
   }
   ::close(fd);
}

void BM_Baseline_RawLatency(benchmark::State& state) {
   std::size_t const mirrorCount = std::size_t(state.range(0));
   U64 const rate = U64(state.range(1));
   for (auto _ : state) {
      std::string const path = socketPath("rawlatency");
      ::unlink(path.c_str());
      int const listener = rawSocketAt(path, true);
      std::vector<Mirror> mirrors;
      for (std::size_t i = 0; i < mirrorCount; ++i) {
         mirrors.push_back(
             forkMirror([&](int ack, Histogram& h) { readRawStamps(path, ack, h); }));
      }
      struct Sub {
         int fd;
         std::vector<U8> pending;
      };
      std::vector<Sub> subs;
      for (std::size_t i = 0; i < mirrorCount; ++i) {
         int const fd = ::accept(listener, nullptr, nullptr);
         ::fcntl(fd, F_SETFL, O_NONBLOCK);
         subs.push_back({fd, {}});
      }
      awaitReady(mirrors, nullptr);
      std::array<U8, rawFrame> frame{};
      frame[3] = U8(rawFrame - 4);
      // What a round wrote goes out before the next round: the socket's buffer is the only queue.
      auto flush = [](Sub& s) {
         std::size_t at = 0;
         while (at < s.pending.size()) {
            ssize_t const n =
                ::send(s.fd, s.pending.data() + at, s.pending.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
               at += std::size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
               pollfd p{s.fd, POLLOUT, 0};
               ::poll(&p, 1, 100);
            } else if (n < 0 && errno != EINTR) {
               break;
            }
         }
         s.pending.clear();
      };
      U64 const written = paced(
          rate,
          [&](U64 stamp) {
             putU64(&frame[stampOffset], stamp);
             for (Sub& s : subs) s.pending.insert(s.pending.end(), frame.begin(), frame.end());
          },
          [&] {
             for (Sub& s : subs) flush(s);
          });
      for (Sub& s : subs) ::close(s.fd);
      ::close(listener);
      ::unlink(path.c_str());
      report(state, collect(mirrors), written, mirrorCount);
   }
}

void latencyArgs(benchmark::internal::Benchmark* b) {
   for (int mirrors : {1, 16}) {
      for (int rate : {10000, 100000, 0}) b->Args({mirrors, rate});
   }
   b->ArgNames({"mirrors", "rate"})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Latency)->Apply(latencyArgs);
BENCHMARK(BM_Baseline_RawLatency)->Apply(latencyArgs);

}  // namespace

BENCHMARK_MAIN();

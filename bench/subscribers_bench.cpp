// What many subscribers cost a publisher, each beside a baseline measured in the same run:
//   - BM_IdleSubscribers: `subscribers` connections (from four processes) mirror a small status
//     tree from a publisher process and then sit idle. Counters: the publisher's resident memory
//     per subscriber (before the first one connected, and once all are in sync and their send
//     buffers drained), and its share of one core over a few idle seconds,
//   - BM_Baseline_RawIdleSockets: the same number of connections accepted by a process that only
//     holds them in an epoll set: what a connection costs a process at the least,
//   - BM_ChangingTreeSubscribers: the same subscribers while the publisher changes the tree
//     (counters, events, children made and deleted); at the end every copy is compared with the
//     publisher's tree, and `exact_share` is the share of copies equal to it (1 when all are),
//   - BM_TimerLoopIdle: an activity loop that only runs a 50 Hz timer, its share of one core,
//     beside BM_Baseline_EpollTimer: a bare epoll_wait loop with the same timer.
// The descriptor limit is raised as far as the run needs; a benchmark that cannot have enough
// descriptors is skipped with the reason.
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/UnixSocket.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/StatusDump.h"

namespace {

using Zel::Ptr;
using Zel::U16;
using Zel::U32;
using Zel::U64;
using Zel::U8;
using Clock = std::chrono::steady_clock;

// HOSTWATCH_BENCH_SUBSCRIBERS sets another number, for a quick run.
std::size_t const subscribers = [] {
   char const* n = std::getenv("HOSTWATCH_BENCH_SUBSCRIBERS");
   return n ? std::strtoul(n, nullptr, 10) : 10000ul;
}();
constexpr std::size_t subscriberProcesses = 4;
constexpr double idleSeconds = 4;
constexpr U32 treeIntfs = 8;
constexpr U32 treeFids = 4;
constexpr U32 changes = 2000;
constexpr U32 changesPerTick = 20;  // every 10 ms

std::string socketPath(char const* what) {
   return "/tmp/hw-subs-" + std::to_string(::getpid()) + "-" + what + ".sock";
}

// ---- processes and their pipes

// A forked process that takes one-byte commands and answers each with a line.
struct Process {
   pid_t pid = -1;
   int commands = -1;  // write end
   int answers = -1;   // read end

   void command(char c) const { (void)!::write(commands, &c, 1); }
   // The next line the process writes (empty if it ended).
   std::string answer() const {
      std::string line;
      char c;
      while (::read(answers, &c, 1) == 1 && c != '\n') line += c;
      return line;
   }
   void finish() {
      command('q');
      ::close(commands);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(answers);
   }
};

void say(int fd, std::string const& line) {
   std::string const text = line + "\n";
   (void)!::write(fd, text.data(), text.size());
}

// A command waiting on `fd` (non-blocking), or 0.
char pendingCommand(int fd) {
   char c = 0;
   return ::read(fd, &c, 1) == 1 ? c : 0;
}

template <class Body>
Process forkProcess(Body const& body) {
   int cmd[2], ans[2];
   if (::pipe(cmd) != 0 || ::pipe(ans) != 0) std::abort();
   Process p;
   p.pid = ::fork();
   if (p.pid == 0) {
      ::close(cmd[1]);
      ::close(ans[0]);
      ::fcntl(cmd[0], F_SETFL, O_NONBLOCK);
      body(cmd[0], ans[1]);
      ::_exit(0);
   }
   ::close(cmd[0]);
   ::close(ans[1]);
   p.commands = cmd[1];
   p.answers = ans[0];
   return p;
}

// ---- what the kernel says of a process

U64 residentBytes(pid_t pid) {
   std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
   U64 size = 0, resident = 0;
   statm >> size >> resident;
   return resident * static_cast<U64>(::sysconf(_SC_PAGESIZE));
}

double cpuSeconds(pid_t pid) {
   clockid_t clock;
   timespec t{};
   if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return 0;
   return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The share of one core that `pid` uses over `seconds`.
double coreShare(pid_t pid, double seconds) {
   double const before = cpuSeconds(pid);
   auto const start = Clock::now();
   std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
   double const wall = std::chrono::duration<double>(Clock::now() - start).count();
   return (cpuSeconds(pid) - before) / wall;
}

// Raises the descriptor limit to `n` (and the hard limit, where the process may); whether it
// is there now.
bool descriptorsFor(std::size_t n, std::string& why) {
   rlimit r{};
   ::getrlimit(RLIMIT_NOFILE, &r);
   if (r.rlim_cur >= n) return true;
   if (r.rlim_max < n) {
      rlimit wider{n, n};
      if (::setrlimit(RLIMIT_NOFILE, &wider) == 0) return true;
      why = "needs " + std::to_string(n) + " descriptors, the hard limit is " +
            std::to_string(r.rlim_max) + " and cannot be raised: " + std::strerror(errno);
      return false;
   }
   r.rlim_cur = n;
   if (::setrlimit(RLIMIT_NOFILE, &r) == 0) return true;
   why = std::string("cannot raise the descriptor limit: ") + std::strerror(errno);
   return false;
}

// ---- the publisher

Hostwatch::MacEvent eventOf(U32 i) {
   return Hostwatch::MacEvent(1.7e9 + i, Bridging::Fid(static_cast<U16>(1 + i % 4)),
                              Linkos::EthAddr(0, 0x1c, 0x73, U8(i >> 16), U8(i >> 8), U8(i)),
                              Linkos::IntfId("Ethernet1"), Linkos::IntfId("Ethernet2"),
                              Bridging::EntryType(1), Bridging::EntryType(2));
}

Linkos::IntfId intfOf(U32 i) { return Linkos::IntfId(Zel::String8("Ethernet" + std::to_string(i))); }

Ptr<Hostwatch::Status> smallTree() {
   auto sw = Hostwatch::statusFactory("sw");
   for (U32 k = 0; k < 4; ++k) sw->macEventLogIs(k, eventOf(k));
   for (U32 i = 1; i <= treeIntfs; ++i) sw->intfStatusIs(intfOf(i))->learnedDynamicMacsIs(i);
   for (U32 f = 1; f <= treeFids; ++f) {
      sw->fdbStatusIs(Bridging::Fid(static_cast<U16>(f)))->learnedDynamicMacsIs(f);
   }
   return sw;
}

// One change of the tree, chosen by `r`: mostly a counter of the root or a child, or an event
// added or dropped; one change in a hundred makes or deletes an interface or a fid (which costs
// the publisher a look-up of every subscriber's adapter per subscriber, so more would measure
// only that).
void changeTree(Hostwatch::Status& sw, std::mt19937& r, U32 n) {
   U32 const pick = r() % 100;
   U32 const intf = 1 + r() % (2 * treeIntfs);
   auto const fid = Bridging::Fid(static_cast<U16>(1 + r() % (2 * treeFids)));
   if (pick == 0) {
      if (!sw.intfStatusDel(intfOf(intf))) sw.intfStatusIs(intfOf(intf));
   } else if (pick == 1) {
      if (!sw.fdbStatusDel(fid)) sw.fdbStatusIs(fid);
   } else if (pick < 30) {
      sw.learnedDynamicMacsInc(1);
   } else if (pick < 50) {
      sw.macEventLogIs(n % 16, eventOf(n));
   } else if (pick < 60) {
      sw.macEventLogDel(r() % 16);
   } else {
      if (auto c = sw.intfStatus(intfOf(intf))) c->moveEventsInc(1);
      if (auto c = sw.fdbStatus(fid)) c->learnedSecureMacsIs(n);
   }
}

struct PublisherProcess {
   Zel::ActivityLoop loop;
   Ptr<Zel::Dir> dir = Zel::Dir::dirIs("");
   Ptr<Hostwatch::Status> sw = smallTree();
   std::vector<Ptr<Zel::StreamConnection>> subs;

   bool owesNothing() {
      for (auto const& c : subs) {
         if (c->isOpen() && (c->out()->bufferedBytes() != 0 || c->hasWork())) return false;
      }
      return true;
   }
   void drain() {
      while (!owesNothing()) loop.runOnce(10);
   }
};

void publisherMain(std::string const& path, std::string const& dumpPath, int commands,
                   int answers) {
   PublisherProcess p;
   p.dir->entryIs("sw", p.sw);
   auto listener = Zel::UnixSocketListener::listenerIs(Zel::String8(path));
   p.loop.listenerIs(listener, [&](Ptr<Zel::StreamConnection> const& c) {
      c->demuxer()->publishedDirIs(p.dir);
      p.subs.push_back(c);
   });
   say(answers, "ready");
   std::mt19937 r(7);
   // Commands are read between rounds that wait at most 100 ms, as `hostwatch publish` waits.
   for (;;) {
      p.loop.runOnce(100);
      char const cmd = pendingCommand(commands);
      if (cmd == 'q') break;
      if (cmd == 'd') {  // drained
         p.drain();
         say(answers, std::to_string(p.subs.size()));
      } else if (cmd == 'c') {  // change the tree, then tell the version that ends it
         for (U32 n = 1; n <= changes; ++n) {
            changeTree(*p.sw, r, n);
            if (n % changesPerTick == 0) {
               auto const until = Clock::now() + std::chrono::milliseconds(10);
               while (Clock::now() < until) p.loop.runOnce(1);
            }
         }
         p.drain();
         p.sw->versionIs(p.sw->version() + 1);
         p.drain();
         std::ofstream(dumpPath) << hwe2e::dumpDir(*p.dir);
         say(answers, std::to_string(p.sw->version()));
      }
   }
   p.loop.listenerDel(listener);
}

// ---- the subscribers

struct Copy {
   Ptr<Zel::Dir> mounts;
   Ptr<Zel::StreamConnection> c;
   Hostwatch::Status const* root() const {
      auto e = mounts->entry("sw");
      return e ? dynamic_cast<Hostwatch::Status const*>(e->entity()) : nullptr;
   }
};

void subscriberMain(std::string const& path, std::string const& dumpPath, std::size_t n,
                    int commands, int answers) {
   Zel::ActivityLoop loop;
   std::vector<Copy> copies;
   copies.reserve(n);
   for (std::size_t i = 0; i < n; ++i) {
      Copy c{Zel::Dir::dirIs(""), Zel::unixSocketConnect(Zel::String8(path), {})};
      c.c->demuxer()->mountDirIs(c.mounts);
      loop.connectionIs(c.c);
      copies.push_back(c);
      if (i % 64 == 0) loop.runUntilIdle(4);
   }
   auto inSync = [&] {
      for (auto const& c : copies) {
         if (c.c->demuxer()->state() != Zel::NboAttrLog::Demuxer::stateInSync) return false;
      }
      return true;
   };
   while (!inSync()) loop.runOnce(10);
   say(answers, "in sync");
   for (;;) {
      loop.runOnce(10);
      char const cmd = pendingCommand(commands);
      if (cmd == 'q' || cmd == 0) {
         if (cmd == 'q') break;
         continue;
      }
      // 'k': check the copies once they hold the version the publisher ended on.
      std::ifstream file(dumpPath);
      std::stringstream text;
      text << file.rdbuf();
      std::string const expected = text.str();
      U64 const version = std::stoull(expected.substr(expected.find("version ") + 8));
      auto const deadline = Clock::now() + std::chrono::seconds(60);
      auto arrived = [&] {
         for (auto const& c : copies) {
            if (c.c->isOpen() && (!c.root() || c.root()->version() != version)) return false;
         }
         return true;
      };
      while (!arrived() && Clock::now() < deadline) loop.runOnce(10);
      std::size_t exact = 0;
      for (auto const& c : copies) exact += c.c->isOpen() && hwe2e::dumpDir(*c.mounts) == expected;
      say(answers, std::to_string(exact));
   }
}

// The publisher, the subscriber processes, and every subscriber in sync; false (and the reason)
// when they cannot be had.
struct Deployment {
   std::string path = socketPath("pub");
   std::string dumpPath = socketPath("dump");
   Process publisher;
   std::vector<Process> subs;
   U64 residentBefore = 0;

   bool start(std::string& why) {
      if (!descriptorsFor(subscribers + 256, why)) return false;
      publisher = forkProcess([&](int c, int a) { publisherMain(path, dumpPath, c, a); });
      if (publisher.answer() != "ready") {
         why = "the publisher did not start";
         return false;
      }
      residentBefore = residentBytes(publisher.pid);
      for (std::size_t i = 0; i < subscriberProcesses; ++i) {
         subs.push_back(forkProcess([&](int c, int a) {
            subscriberMain(path, dumpPath, subscribers / subscriberProcesses, c, a);
         }));
      }
      for (auto& s : subs) {
         if (s.answer() != "in sync") {
            why = "a subscriber process did not get in sync";
            return false;
         }
      }
      publisher.command('d');
      return std::stoull(publisher.answer()) == subscribers;
   }
   ~Deployment() {
      for (auto& s : subs) s.finish();
      if (publisher.pid > 0) publisher.finish();
      ::unlink(dumpPath.c_str());
   }
};

// Starts `d`, or skips the benchmark with the reason; whether it started.
bool started(benchmark::State& state, Deployment& d) {
   std::string why;
   if (d.start(why)) return true;
   state.SkipWithError(why.c_str());
   return false;
}

void BM_IdleSubscribers(benchmark::State& state) {
   for (auto _ : state) {
      Deployment d;
      if (!started(state, d)) return;
      U64 const after = residentBytes(d.publisher.pid);
      state.counters["subscribers"] = double(subscribers);
      state.counters["publisher_KiB_per_subscriber"] =
          double(after - d.residentBefore) / 1024.0 / double(subscribers);
      state.counters["publisher_idle_core_share"] = coreShare(d.publisher.pid, idleSeconds);
   }
}
BENCHMARK(BM_IdleSubscribers)->Iterations(1)->Unit(benchmark::kSecond);

// Accepts `subscribers` connections into an epoll set and holds them until told to quit.
void rawHolderMain(std::string const& path, int commands, int answers) {
   int const l = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
   ::unlink(path.c_str());
   if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 4096) != 0) {
      say(answers, "failed");
      return;
   }
   int const ep = ::epoll_create1(0);
   epoll_event ev{};
   ev.events = EPOLLIN;
   ev.data.fd = l;
   ::epoll_ctl(ep, EPOLL_CTL_ADD, l, &ev);
   say(answers, "ready");
   std::size_t held = 0;
   for (;;) {
      epoll_event got[64];
      int const k = ::epoll_wait(ep, got, 64, 100);
      for (int i = 0; i < k; ++i) {
         if (got[i].data.fd == l) {
            for (int fd; (fd = ::accept4(l, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
               ev.data.fd = fd;
               ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
               if (++held == subscribers) say(answers, "held");
            }
         } else {
            char buf[256];
            while (::read(got[i].data.fd, buf, sizeof buf) > 0) {
            }
         }
      }
      if (pendingCommand(commands) == 'q') break;
   }
   ::unlink(path.c_str());
}

void BM_Baseline_RawIdleSockets(benchmark::State& state) {
   for (auto _ : state) {
      std::string why;
      if (!descriptorsFor(subscribers + 256, why)) {
         state.SkipWithError(why.c_str());
         return;
      }
      std::string const path = socketPath("raw");
      Process holder = forkProcess([&](int c, int a) { rawHolderMain(path, c, a); });
      if (holder.answer() != "ready") {
         state.SkipWithError("the holder did not start");
         holder.finish();
         return;
      }
      U64 const before = residentBytes(holder.pid);
      std::vector<int> fds;
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
      for (std::size_t i = 0; i < subscribers; ++i) {
         int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
         fds.push_back(fd);
      }
      holder.answer();  // "held"
      U64 const after = residentBytes(holder.pid);
      state.counters["subscribers"] = double(subscribers);
      state.counters["publisher_KiB_per_subscriber"] =
          double(after - before) / 1024.0 / double(subscribers);
      state.counters["publisher_idle_core_share"] = coreShare(holder.pid, idleSeconds);
      holder.finish();
      for (int fd : fds) ::close(fd);
   }
}
BENCHMARK(BM_Baseline_RawIdleSockets)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ChangingTreeSubscribers(benchmark::State& state) {
   for (auto _ : state) {
      Deployment d;
      if (!started(state, d)) return;
      auto const start = Clock::now();
      double const cpuBefore = cpuSeconds(d.publisher.pid);
      d.publisher.command('c');
      d.publisher.answer();
      double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
      double const cpu = cpuSeconds(d.publisher.pid) - cpuBefore;
      std::size_t exact = 0;
      for (auto& s : d.subs) s.command('k');
      for (auto& s : d.subs) exact += std::stoull(s.answer());
      state.counters["subscribers"] = double(subscribers);
      state.counters["changes"] = double(changes);
      state.counters["publisher_seconds"] = seconds;
      state.counters["publisher_core_share"] = cpu / seconds;
      state.counters["exact_share"] = double(exact) / double(subscribers);
   }
}
BENCHMARK(BM_ChangingTreeSubscribers)->Iterations(1)->Unit(benchmark::kSecond);

// ---- a loop that only waits for its timer

constexpr double timerPeriod = 0.02;
constexpr double timerSeconds = 3;

void BM_TimerLoopIdle(benchmark::State& state) {
   for (auto _ : state) {
      Zel::ActivityLoop loop;
      U64 fired = 0;
      loop.timerIs(timerPeriod, [&] { ++fired; });
      double const before = cpuSeconds(::getpid());
      auto const end = Clock::now() + std::chrono::duration<double>(timerSeconds);
      while (Clock::now() < end) loop.runOnce(100);
      state.counters["core_share"] = (cpuSeconds(::getpid()) - before) / timerSeconds;
      state.counters["timer_calls_per_s"] = double(fired) / timerSeconds;
   }
}
BENCHMARK(BM_TimerLoopIdle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Baseline_EpollTimer(benchmark::State& state) {
   for (auto _ : state) {
      int const ep = ::epoll_create1(0);
      U64 fired = 0;
      auto const period = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(timerPeriod));
      auto due = Clock::now() + period;
      double const before = cpuSeconds(::getpid());
      auto const end = Clock::now() + std::chrono::duration<double>(timerSeconds);
      while (Clock::now() < end) {
         auto const left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
         epoll_event ev;
         ::epoll_wait(ep, &ev, 1, std::max<int>(0, int(left.count())));
         if (Clock::now() >= due) {
            ++fired;
            due = Clock::now() + period;
         }
      }
      ::close(ep);
      state.counters["core_share"] = (cpuSeconds(::getpid()) - before) / timerSeconds;
      state.counters["timer_calls_per_s"] = double(fired) / timerSeconds;
   }
}
BENCHMARK(BM_Baseline_EpollTimer)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

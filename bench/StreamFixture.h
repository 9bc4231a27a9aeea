// What the streaming benchmarks share: a second process to mirror in (with a pipe on which it
// acknowledges and one on which it reports a number when it ends), a publisher listening on a
// Unix socket, a mirror's connection, the status tree of the resync figures, and the bodies of
// the two figures that several programs run (BM_StreamEndToEnd and BM_TreeResync), so that each
// program measures exactly the same thing beside its own baselines and peers.
#pragma once

#include <Hostwatch/GeneralStatus.h>
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/UnixSocket.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

using Zel::Ptr;
using Zel::U32;
using Zel::U64;
using Zel::U8;
using Clock = std::chrono::steady_clock;

// The end-to-end runs of single changes: batches of `batch` changes, the bytes handed to the
// socket every `flushEvery` changes.
constexpr U32 batch = 1000;
constexpr U32 flushEvery = 100;

// The tree of the resync figures.
constexpr U32 treeIntfs = 1024;
constexpr U32 treeFids = 4096;
constexpr U32 treeChildren = treeIntfs + treeFids;
constexpr U32 eventsPerChild = 4;

std::string socketPath(char const* what);

void sendAck(int fd);
// A blocking one-byte command on a pipe; 'q' once the pipe has closed.
U8 awaitCommand(int fd);
void sendCommand(int fd, U8 b);

// The second process: a pipe to acknowledge on, and its pid.
struct Child {
   pid_t pid = -1;
   int ack = -1;     // read end, in the parent
   int report = -1;  // read end: what the child says when it ends

   // Waits for one acknowledgement, running `idle` meanwhile.
   template <class Idle>
   void awaitAck(Idle const& idle) {
      U8 b;
      while (::read(ack, &b, 1) != 1) idle();
   }
   // The number the child wrote when it ended.
   U64 finish();
};

// Forks `body(ackFd)`, whose result is written on the report pipe before the child exits.
template <class Body>
Child forkChild(Body const& body) {
   int ack[2], report[2];
   if (::pipe(ack) != 0 || ::pipe(report) != 0) std::abort();
   Child c;
   c.pid = ::fork();
   if (c.pid == 0) {
      ::close(ack[0]);
      ::close(report[0]);
      U64 const result = body(ack[1]);
      std::string const text = std::to_string(result);
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
   }
   ::close(ack[1]);
   ::close(report[1]);
   ::fcntl(ack[0], F_SETFL, O_NONBLOCK);
   c.ack = ack[0];
   c.report = report[0];
   return c;
}

// A child with a command pipe of its own besides: `body(commandFd, ackFd)`.
struct CommandedChild {
   Child child;
   int commands = -1;  // write end
};

template <class Body>
CommandedChild forkCommanded(Body const& body) {
   int cmd[2];
   if (::pipe(cmd) != 0) std::abort();
   CommandedChild c;
   c.child = forkChild([&](int ack) {
      ::close(cmd[1]);
      return body(cmd[0], ack);
   });
   ::close(cmd[0]);
   c.commands = cmd[1];
   return c;
}

// The publishing side: a directory published on a Unix socket to every subscriber that connects
// (`sub` is the last one). Listening from its construction, so that a process forked after it
// may connect at once.
struct Publishing {
   explicit Publishing(std::string const& path,
                       Zel::StreamConnection::Options const& options = {});
   Zel::ActivityLoop loop;
   Ptr<Zel::Dir> dir;
   Ptr<Zel::UnixSocketListener> listener;
   Ptr<Zel::StreamConnection> sub;
   std::vector<Ptr<Zel::StreamConnection>> subs;
};

// The mirroring side's connection, its copies mounted in a directory of its own.
struct Mirroring {
   Mirroring(Zel::ActivityLoop& loop, std::string const& path,
             Zel::StreamConnection::Options const& options = {});
   bool inSync() const;
   Ptr<Zel::Dir> mounts;
   Ptr<Zel::StreamConnection> c;
};

// Bytes the allocator hands out at the moment, from its heap and in blocks of their own (large
// buffers): the same measure in every process.
U64 allocatedBytes();

Hostwatch::MacEvent benchEvent(U32 i);
// A root "sw" with treeIntfs interfaces and treeFids fids, each with eventsPerChild events and
// two counters set.
Ptr<Hostwatch::Status> benchTree();

// The mirror's side of the batches of single changes: runs `loop` until `c` closes, counting what
// the copy "sw" in `mounts` announces from when it is mounted (acknowledged on `ack`, so that the
// parent may start) and acknowledging each batch's last value; the changes heard.
U64 countUntilClosed(Zel::ActivityLoop& loop, Zel::StreamConnection& c, Zel::Dir& mounts, int ack);

// The measured batches of single changes: `change(v)` makes the v-th change (v from 1), each with
// room in the send buffer first so that it is written rather than coalesced, and `batchDone()`
// tells the mirror where a batch ends. One batch may be in flight while the next is written, so
// the two processes work side by side, and every measured batch but the last has arrived. Once
// the last batch has arrived, closes the connection; the number of changes.
template <class Change, class Done>
U64 runBatches(benchmark::State& state, Publishing& pub, Child& child, Change const& change,
               Done const& batchDone, char const* bytesCounter) {
   Zel::NboAttrLog::Out* out = pub.sub->out();
   auto idle = [&] { pub.loop.runOnce(0); };
   U64 const before = out->writtenBytes();
   U32 v = 0;
   bool inFlight = false;
   for (auto _ : state) {
      for (U32 i = 0; i < batch; ++i) {
         while (!out->hasSufficientBuffer()) pub.loop.runOnce(0);
         change(++v);
         if (v % flushEvery == 0) pub.loop.runOnce(0);
      }
      batchDone();
      if (inFlight) child.awaitAck(idle);
      inFlight = true;
   }
   child.awaitAck(idle);
   U64 const changes = static_cast<U64>(state.iterations()) * batch;
   state.SetItemsProcessed(static_cast<int64_t>(changes));
   state.counters[bytesCounter] = double(out->writtenBytes() - before) / double(changes);
   pub.sub->close("done");
   return changes;
}

// The two figures, as benchmark bodies.
void streamEndToEnd(benchmark::State& state);
// With `wholeStates`, both ends offer whole states (as Publisher and Subscriber do), so that the
// resend carries them; else both speak the per-attribute encoding alone.
void treeResync(benchmark::State& state, bool wholeStates = false);

}  // namespace bench

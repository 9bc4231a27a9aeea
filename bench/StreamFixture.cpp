/*
 * Measures how long state published in this process takes to reach a copy in a forked one. The
 * parent owns the publisher and the clock; the child runs its own loop, connects over the Unix
 * socket and answers with single bytes on a pipe. While waiting for such a byte the parent keeps
 * turning its loop, because connections are accepted and served from there. One figure streams
 * changes of one object, the other makes the mirror fetch a whole tree anew each round and
 * compares the memory both sides use.
 */
#include "StreamFixture.h"

#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Zel/NboAttrLogOut.h>

#include <malloc.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace bench {

// The pid keeps concurrent runs apart. The path is built before the fork and handed to the child,
// whose own pid would give another name.
std::string socketPath(char const* what) {
   return "/tmp/hw-bench-" + std::to_string(::getpid()) + "-" + what + ".sock";
}

void sendAck(int fd) {
   U8 const b = 1;
   (void)!::write(fd, &b, 1);
}

U8 awaitCommand(int fd) {
   U8 b = 0;
   while (::read(fd, &b, 1) != 1) {
      if (errno != EINTR) return 'q';
   }
   return b;
}

void sendCommand(int fd, U8 b) { (void)!::write(fd, &b, 1); }

U64 Child::finish() {
   // A U64 has at most 20 digits, so 31 bytes hold it and the zeroed array ends the string. The
   // read blocks until the child reports or exits; a child that exits without a word counts as 0.
   char text[32] = {};
   ssize_t const n = ::read(report, text, sizeof text - 1);
   int status = 0;
   ::waitpid(pid, &status, 0);
   ::close(ack);
   ::close(report);
   return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
}

Publishing::Publishing(std::string const& path, Zel::StreamConnection::Options const& options)
    : dir(Zel::Dir::dirIs("")), listener(Zel::UnixSocketListener::listenerIs(Zel::String8(path))) {
   // The callback keeps `this`, so a Publishing must stay where it was built. It runs from within
   // the loop: `sub` stays null until the loop has accepted a subscriber.
   loop.listenerIs(
       listener,
       [this](Ptr<Zel::StreamConnection> const& c) {
          c->demuxer()->publishedDirIs(dir);
          sub = c;
          subs.push_back(c);
       },
       options);
}

Mirroring::Mirroring(Zel::ActivityLoop& loop, std::string const& path,
                     Zel::StreamConnection::Options const& options)
    : mounts(Zel::Dir::dirIs("")), c(Zel::unixSocketConnect(Zel::String8(path), options)) {
   c->demuxer()->mountDirIs(mounts);
   loop.connectionIs(c);
}

bool Mirroring::inSync() const {
   return c->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
}

U64 allocatedBytes() {
   struct mallinfo2 const m = mallinfo2();
   // uordblks leaves out the blocks malloc maps separately, so hblkhd is added.
   return m.uordblks + m.hblkhd;
}

Hostwatch::MacEvent benchEvent(U32 i) {
   return Hostwatch::MacEvent(1.7e9 + i, Bridging::Fid(static_cast<Zel::U16>(1 + i % 4000)),
                              Linkos::EthAddr(0, 0x1c, 0x73, U8(i >> 16), U8(i >> 8), U8(i)),
                              Linkos::IntfId("Ethernet1"), Linkos::IntfId("Ethernet2"),
                              Bridging::EntryType(1), Bridging::EntryType(2));
}

Ptr<Hostwatch::Status> benchTree() {
   auto sw = Hostwatch::statusFactory("sw");
   U32 n = 0;
   auto fill = [&](Hostwatch::GeneralStatus& c) {
      c.learnedDynamicMacsIs(++n);
      c.addEventsIs(n);
      for (U32 k = 0; k < eventsPerChild; ++k) c.macEventLogIs(k, benchEvent(n * 4 + k));
   };
   for (U32 i = 1; i <= treeIntfs; ++i) {
      fill(*sw->intfStatusIs(Linkos::IntfId(Zel::String8("Ethernet" + std::to_string(i)))));
   }
   for (U32 f = 1; f <= treeFids; ++f)
      fill(*sw->fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(f))));
   return sw;
}

namespace {

using Hostwatch::GeneralStatus;

// Counts the changes the copy announces, and acknowledges each batch's last value.
class BatchCounter : public GeneralStatus::Notifiee {
public:
   explicit BatchCounter(int ack) : ack_(ack) {}
   void onLearnedDynamicMacs() override {
      ++heard;
      // Only an exact multiple acknowledges: 2000 does, but a copy that went from 1999 straight to
      // 2001 would send nothing, and the parent would go on waiting for that batch.
      if (rawNotifier()->learnedDynamicMacs() % batch == 0) sendAck(ack_);
   }
   U64 heard = 0;

private:
   int ack_;
};

U64 mirrorUntilClosed(std::string const& path, int ack) {
   Zel::ActivityLoop loop;
   Mirroring m(loop, path);
   return countUntilClosed(loop, *m.c, *m.mounts, ack);
}

// The mirror: on each 'g' it connects with no copy, mirrors until it is in sync and
// acknowledges; on the 'c' that follows it lets the connection and the copy go and acknowledges
// again. Its result is the memory the first copy took, connection included.
U64 mirrorResyncs(std::string const& path, Zel::StreamConnection::Options const& options,
                  int commands, int ack) {
   Zel::ActivityLoop loop;
   U64 mirrorBytes = 0;
   while (awaitCommand(commands) == 'g') {
      U64 const before = allocatedBytes();
      auto m = std::make_unique<Mirroring>(loop, path, options);
      while (m->c->isOpen() && !m->inSync()) loop.runOnce(50);
      // Taken in the first round only, while the connection and the copy are both still alive.
      if (!mirrorBytes) mirrorBytes = allocatedBytes() - before;
      sendAck(ack);
      if (awaitCommand(commands) != 'c') break;
      m->c->close("done");
      loop.runOnce(0);
      m = nullptr;
      sendAck(ack);
   }
   return mirrorBytes;
}

}  // namespace

U64 countUntilClosed(Zel::ActivityLoop& loop, Zel::StreamConnection& c, Zel::Dir& mounts, int ack) {
   Ptr<BatchCounter> counter;
   while (c.isOpen()) {
      loop.runOnce(50);
      if (!counter && mounts.entry("sw")) {
         auto* copy = dynamic_cast<GeneralStatus*>(mounts.entry("sw")->entity());
         counter = Ptr<BatchCounter>(new BatchCounter(ack));
         counter->notifierIs(Ptr<Zel::PtrInterface const>(copy));
         // Registered before the acknowledgement below, so the parent's first change already finds
         // the counter listening.
         counter->isRegisteredNotifieeIs(true);
         sendAck(ack);  // mounted: the parent may start
      }
   }
   return counter ? counter->heard : 0;
}

void streamEndToEnd(benchmark::State& state) {
   std::string const path = socketPath("stream");
   Publishing pub(path);
   auto sw = Ptr<GeneralStatus>(new GeneralStatus("sw"));
   pub.dir->entryIs("sw", sw);
   Child child = forkChild([&](int ack) { return mirrorUntilClosed(path, ack); });
   // Running the loop here lets the child connect, which also sets the `pub.sub` that runBatches
   // dereferences.
   child.awaitAck([&] { pub.loop.runOnce(0); });
   U64 const changes = runBatches(
       state, pub, child, [&](U32 v) { sw->learnedDynamicMacsIs(v); }, [] {},
       "wire_bytes_per_change");
   state.counters["heard_per_change"] = double(child.finish()) / double(changes);
}

void treeResync(benchmark::State& state, bool wholeStates) {
   std::string const path = socketPath("tree");
   auto const options = wholeStates ? Zel::StreamConnection::Options::offering()
                                    : Zel::StreamConnection::Options();
   // Forked before the tree exists, so the child's heap starts without it. The child blocks until
   // the first 'g', by which time the publisher is listening.
   CommandedChild mirror = forkCommanded(
       [&](int commands, int ack) { return mirrorResyncs(path, options, commands, ack); });
   U64 const beforeTree = allocatedBytes();
   auto sw = benchTree();
   U64 const treeBytes = allocatedBytes() - beforeTree;
   Publishing pub(path, options);
   pub.dir->entryIs("sw", sw);
   Zel::ActivityLoop& loop = pub.loop;
   Ptr<Zel::StreamConnection>& sub = pub.sub;
   auto idle = [&] { loop.runOnce(0); };
   U64 bytes = 0, publisherBytes = 0;
   for (auto _ : state) {
      auto const start = Clock::now();
      sendCommand(mirror.commands, 'g');
      mirror.child.awaitAck(idle);
      // Covers the span from 'g' to the mirror's acknowledgement; the teardown that follows is
      // left out.
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      if (!sub) std::abort();
      // Counted from before the tree was built, so it takes in the tree, the publisher and the
      // first connection.
      if (!publisherBytes) publisherBytes = allocatedBytes() - beforeTree;
      bytes += sub->out()->writtenBytes();
      sendCommand(mirror.commands, 'c');
      mirror.child.awaitAck(idle);
      while (sub->isOpen()) loop.runOnce(1);
      // `sub` and `subs` both hold the closed connection; dropping both lets each round begin
      // without the last one's.
      sub = nullptr;
      pub.subs.clear();
   }
   // Any byte but 'g' ends the mirror's loop, and its result then arrives through finish().
   sendCommand(mirror.commands, 'q');
   U64 const mirrorBytes = mirror.child.finish();
   ::close(mirror.commands);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * treeChildren);
   state.SetBytesProcessed(static_cast<int64_t>(bytes));
   state.counters["wire_bytes_per_resync"] = double(bytes) / double(state.iterations());
   state.counters["publisher_tree_bytes"] = double(treeBytes);
   state.counters["publisher_bytes"] = double(publisherBytes);
   state.counters["mirror_bytes"] = double(mirrorBytes);
   state.counters["mirror_per_publisher"] = double(mirrorBytes) / double(publisherBytes);
}

}  // namespace bench

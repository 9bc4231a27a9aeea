// A publishing connection keeps little in flight once its subscriber holds everything: a
// subscriber that falls behind gets the latest values soon, from the dirty bits, instead of a
// standing queue of old ones, while a resend has the whole buffer.
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/StreamConnection.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

using Zel::Ptr;
using Zel::StreamConnection;

int socketSendBuffer(StreamConnection const& c) {
   int size = 0;
   socklen_t length = sizeof size;
   if (::getsockopt(c.transport().fd(), SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) return -1;
   return size;
}

struct Published {
   explicit Published(StreamConnection::Options const& pubOptions = {}) {
      auto [s, p] = StreamConnection::socketPairIs({}, pubOptions);
      sub = s;
      pub = p;
      sub->demuxer()->mountDirIs(mounts);
      pub->demuxer()->publishedDirIs(dir);
      loop.connectionIs(pub);
   }
   // Rounds of the publisher's loop, each followed by a step of the subscriber unless it is
   // stopped, until `done`; whether it came.
   bool roundsUntil(auto const& done) {
      for (int round = 0; round < 2000 && !done(); ++round) {
         loop.runOnce(1);
         if (!subStopped) sub->step();
      }
      return done();
   }
   bool inSync() const {
      return sub->demuxer()->state() == Zel::NboAttrLog::Demuxer::stateInSync;
   }
   Zel::ActivityLoop loop;
   Ptr<Zel::Dir> dir = Zel::Dir::dirIs("");
   Ptr<Zel::Dir> mounts = Zel::Dir::dirIs("");
   Ptr<StreamConnection> sub, pub;
   bool subStopped = false;
};

TEST(SteadyWindow, NarrowsOnceTheSubscriberIsInSyncAndWidensForARootPublishedLater) {
   Published p;
   auto sw = Hostwatch::statusFactory("sw");
   p.dir->entryIs("sw", sw);
   Zel::NboAttrLog::Out* out = p.pub->out();
   int const wide = socketSendBuffer(*p.pub);
   EXPECT_EQ(out->window(), out->capacity());
   EXPECT_FALSE(p.pub->isSteady());

   ASSERT_TRUE(p.roundsUntil([&] { return p.inSync() && p.pub->isSteady(); }));
   StreamConnection::Options const defaults;
   EXPECT_EQ(out->window(), defaults.steadyWindow);
   EXPECT_LT(socketSendBuffer(*p.pub), wide);
   EXPECT_FALSE(p.sub->isSteady()) << "a connection that only receives keeps its window";

   // A root that is not in sync yet: its resend has the whole buffer again.
   auto entry = p.dir->entryIs("later", Hostwatch::statusFactory("later"),
                               Zel::Dir::syncStateSyncing);
   ASSERT_TRUE(p.roundsUntil([&] { return !p.pub->isSteady(); }));
   EXPECT_EQ(out->window(), out->capacity());
   EXPECT_EQ(socketSendBuffer(*p.pub), wide);
   entry->syncStateIs(Zel::Dir::syncStateInSync);
   ASSERT_TRUE(p.roundsUntil([&] { return p.pub->isSteady(); }));
   EXPECT_EQ(out->window(), defaults.steadyWindow);
}

TEST(SteadyWindow, NoneIsKeptWhenTheOptionsSayNone) {
   StreamConnection::Options options;
   options.steadyWindow = 0;
   options.steadySocketBuffer = 0;
   Published p(options);
   p.dir->entryIs("sw", Hostwatch::statusFactory("sw"));
   int const wide = socketSendBuffer(*p.pub);
   ASSERT_TRUE(p.roundsUntil([&] { return p.inSync() && p.pub->isSteady(); }));
   EXPECT_EQ(p.pub->out()->window(), p.pub->out()->capacity());
   EXPECT_EQ(socketSendBuffer(*p.pub), wide);
}

// A subscriber that stops reading while its publisher changes a counter 100,000 times: what it
// reads when it resumes is bounded by the window and the socket's buffer, and ends with the
// latest value.
TEST(SteadyWindow, ASubscriberThatFallsBehindReadsABoundedBacklogEndingWithTheLatestValue) {
   Published p;
   auto sw = Hostwatch::statusFactory("sw");
   p.dir->entryIs("sw", sw);
   ASSERT_TRUE(p.roundsUntil([&] { return p.inSync() && p.pub->isSteady(); }));
   p.subStopped = true;
   Zel::U64 const before = p.sub->demuxer()->messagesRead();
   constexpr Zel::U32 changes = 100000;
   for (Zel::U32 v = 1; v <= changes; ++v) {
      sw->learnedDynamicMacsIs(v);
      if (v % 100 == 0) p.loop.runOnce(0);
   }
   EXPECT_LE(p.pub->out()->bufferedBytes(), p.pub->out()->hardLimit());
   p.subStopped = false;
   auto copy = [&] {
      auto e = p.mounts->entry("sw");
      return e ? dynamic_cast<Hostwatch::Status*>(e->entity()) : nullptr;
   };
   ASSERT_TRUE(p.roundsUntil([&] { return copy() && copy()->learnedDynamicMacs() == changes; }));
   Zel::U64 const read = p.sub->demuxer()->messagesRead() - before;
   // A scalar message takes 32 bytes; the kernel's send buffer holds twice its setting, its
   // bookkeeping included; the output, its window and one message.
   StreamConnection::Options const defaults;
   std::size_t const bound =
       (defaults.steadyWindow + 4096 + 2 * std::size_t(defaults.steadySocketBuffer)) / 32;
   EXPECT_LT(read, bound);
   EXPECT_LT(read, changes / 10);
}

}  // namespace

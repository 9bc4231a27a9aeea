// Descriptors other than connections and listeners that the activity loop watches for
// readability (fdWatchIs): their handlers run from the round in which they are readable, and a
// handler may remove its own watch or another one's while the round goes on.
#include <Zel/ActivityLoop.h>
#include <Zel/UnixSocket.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "zel/RangeErrorOf.h"
#include "zel/TempDir.h"

namespace Zel {
namespace {

// A non-blocking pipe that the test writes to and the loop watches the reading end of.
struct Pipe {
   Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
   ~Pipe() {
      ::close(fds[0]);
      ::close(fds[1]);
   }
   int in() const { return fds[0]; }
   void put() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
   // How many bytes it held.
   int drain() {
      char buf[64];
      int n = 0;
      for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;) n += static_cast<int>(r);
      return n;
   }
   int fds[2] = {-1, -1};
};

TEST(ActivityLoopFdWatch, TheHandlerRunsInTheRoundsInWhichTheDescriptorIsReadable) {
   ActivityLoop loop;
   Pipe p;
   int calls = 0, read = 0;
   loop.fdWatchIs(p.in(), [&] {
      ++calls;
      read += p.drain();
   });
   EXPECT_FALSE(loop.runOnce(0));
   EXPECT_EQ(calls, 0) << "called for a descriptor with nothing to read";

   p.put();
   p.put();
   EXPECT_TRUE(loop.runOnce(1000));
   EXPECT_EQ(calls, 1);
   EXPECT_EQ(read, 2);
   EXPECT_FALSE(loop.runOnce(0)) << "a drained descriptor still made work";
   EXPECT_EQ(calls, 1);

   // Given again, the watch takes the new handler, and the old one is not called.
   int second = 0;
   loop.fdWatchIs(p.in(), [&] {
      ++second;
      p.drain();
   });
   p.put();
   loop.runOnce(1000);
   EXPECT_EQ(calls, 1);
   EXPECT_EQ(second, 1);

   // Removed, it is not called, however readable the descriptor is.
   loop.fdWatchDel(p.in());
   loop.fdWatchDel(p.in());  // a second time is nothing
   p.put();
   EXPECT_FALSE(loop.runOnce(0));
   EXPECT_EQ(second, 1);
}

// A handler that removes its own watch, or replaces its own handler, runs to its end on what
// the loop holds for it; one whose watch an earlier handler of the same round removed is not
// called.
TEST(ActivityLoopFdWatch, AHandlerMayRemoveOrReplaceItsOwnWatchAndOthers) {
   ActivityLoop loop;
   Pipe a, b;
   int aCalls = 0, bCalls = 0;
   auto const big = std::make_shared<std::string>(1000, 'x');  // a capture the handler owns
   std::function<void()> removeBoth = [&, big] {
      ++aCalls;
      loop.fdWatchDel(a.in());
      loop.fdWatchDel(b.in());
      EXPECT_EQ(big->size(), 1000u) << "the handler's captures went with its watch";
   };
   loop.fdWatchIs(a.in(), removeBoth);
   loop.fdWatchIs(b.in(), removeBoth);
   removeBoth = nullptr;
   a.put();
   b.put();
   loop.runOnce(1000);
   EXPECT_EQ(aCalls, 1) << "the first handler ran, the second's watch was gone by its turn";
   EXPECT_FALSE(loop.runOnce(0));

   loop.fdWatchIs(a.in(), [&, big] {
      ++aCalls;
      loop.fdWatchIs(a.in(), [&] {
         ++bCalls;
         a.drain();
      });
      EXPECT_EQ(big->size(), 1000u);
   });
   loop.runOnce(1000);
   loop.runOnce(1000);
   EXPECT_EQ(aCalls, 2);
   EXPECT_EQ(bCalls, 1);
   EXPECT_FALSE(loop.runOnce(0));
}

// The loop's end removes what is still watched, without a call; a watch removed before it, and
// its descriptor closed, leaves nothing for it.
TEST(ActivityLoopFdWatch, WatchesEndWithTheLoopOrBeforeIt) {
   int calls = 0;
   {
      ActivityLoop loop;
      auto early = std::make_unique<Pipe>();
      Pipe late;
      loop.fdWatchIs(early->in(), [&] { ++calls; });
      loop.fdWatchIs(late.in(), [&] { ++calls; });
      early->put();
      late.put();
      loop.fdWatchDel(early->in());
      early.reset();
      // The number the early pipe had may now be another descriptor's; it is not watched.
      Pipe reused;
      reused.put();
      EXPECT_TRUE(loop.runOnce(1000));
      EXPECT_EQ(calls, 1);
   }
   EXPECT_EQ(calls, 1);
}

// A descriptor the loop watches already for a connection or a listener is theirs.
TEST(ActivityLoopFdWatch, ADescriptorOfAConnectionOrAListenerCannotBeWatchedTooAndNorANegativeOne) {
   Testing::TempDir tmp;
   ActivityLoop loop;
   Ptr<UnixSocketListener> const l = UnixSocketListener::listenerIs(tmp.path("s"));
   loop.listenerIs(l, nullptr);
   EXPECT_EQ(rangeMessageOf([&] { loop.fdWatchIs(l->fd(), [] {}); }),
             "descriptor " + std::to_string(l->fd()) + " is watched for a listener already");
   auto [mine, theirs] = StreamConnection::socketPairIs({}, {});
   loop.connectionIs(mine);
   int const fd = mine->transport().fd();
   EXPECT_EQ(rangeMessageOf([&] { loop.fdWatchIs(fd, [] {}); }),
             "descriptor " + std::to_string(fd) + " is watched for a connection already");
   EXPECT_EQ(rangeMessageOf([&] { loop.fdWatchIs(-1, [] {}); }),
             "a watched descriptor must not be negative");
   // The connection is still served.
   theirs->close("gone");
   for (int i = 0; i < 50 && mine->isOpen(); ++i) loop.runOnce(10);
   EXPECT_FALSE(mine->isOpen());
}

}  // namespace
}  // namespace Zel

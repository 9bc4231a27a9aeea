// The front door for streaming: a publisher serving trees on a socket path, subscribers whose
// copies outlive their connections, and the connection's own word on being in sync and owing
// its peer, each loop on its own as separate processes would have them.
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/Publisher.h>
#include <Zel/Subscriber.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StreamPair.h"
#include "e2e/StatusDump.h"
#include "zel/TempDir.h"

namespace {

using Hostwatch::Status;
using hwe2e::dumpStatus;
using Zel::Ptr;

// `moves` sets two counters at once, so trees made with different arguments never read alike:
// tree(2) has 2 move events and 3 add events on Ethernet1, tree(5) has 5 and 6.
Ptr<Status> tree(Zel::U64 moves) {
   Ptr<Status> sw = Hostwatch::statusFactory("sw");
   sw->moveEventsIs(moves);
   sw->intfStatusIs(Linkos::IntfId("Ethernet1"))->addEventsIs(moves + 1);
   sw->fdbStatusIs(Bridging::Fid(10))->learnedDynamicMacsIs(3);
   return sw;
}

// Runs `loops` until `done` holds, or fails after a few seconds.
bool runUntil(std::initializer_list<Zel::ActivityLoop*> loops, std::function<bool()> const& done) {
   // Bounded by the clock and not by idleness, because a subscriber waiting out a retry pause has
   // nothing to do yet must still be run. `done` is asked before the deadline is checked, and a
   // timeout only returns false, so callers assert on the result.
   auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
   while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      for (auto* loop : loops) loop->runOnce(2);
   }
   return true;
}

// Counts notifications and not moves: a copy that jumps from 2 to 5 adds one.
class MoveCounter : public Status::NotifieeConst {
public:
   void onMoveEvents() override { ++moves; }
   int moves = 0;
};

// The order of members matters: `where` is built from `tmp`, so `tmp` has to come first. The loops
// belong to the fixture and so outlive the publishers and subscribers that each test makes on
// them.
class FrontDoor : public ::testing::Test {
protected:
   Zel::Testing::TempDir tmp;
   Zel::StreamEndpoint const where = Zel::StreamEndpoint::unixSocket(tmp.path("sw.sock"));
   Zel::ActivityLoop publishing, subscribing;
   // Short enough for several retries within one test: the pauses run 0.01, 0.02, 0.04 and then
   // stay at the longest.
   Zel::Subscriber::Options quick = [] {
      Zel::Subscriber::Options o;
      o.firstPause = 0.01;
      o.longestPause = 0.04;
      return o;
   }();
};

TEST_F(FrontDoor, ASubscriberComesInSyncOnceWithAnEqualCopyAndIsOwedNothingAfter) {
   Zel::Publisher pub(publishing, where);
   Ptr<Status> const sw = tree(2);
   pub.rootIs(sw);
   Zel::Subscriber sub(subscribing, where);
   int synced = 0;
   // Set before either loop has run a round, so the first sync cannot slip by uncounted.
   sub.onInSyncIs([&] { ++synced; });
   EXPECT_FALSE(sub.inSync());
   Zel::runUntilIdle({&publishing, &subscribing});
   ASSERT_TRUE(sub.inSync());
   EXPECT_EQ(synced, 1);
   Ptr<Status> const copy = sub.copy<Status>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*sw));
   ASSERT_EQ(pub.subscribers().size(), 1u);
   EXPECT_TRUE(pub.subscribers()[0]->inSync());
   EXPECT_FALSE(pub.owesSubscribers());
   EXPECT_FALSE(sub.connection()->owesPeer());

   // A change, a child and a root that come later reach it; being in sync is not told again.
   sw->moveEventsInc(1);
   sw->intfStatusIs(Linkos::IntfId("Ethernet2"));
   pub.rootIs(Ptr<Hostwatch::GeneralStatus>(new Hostwatch::GeneralStatus("counts")));
   // Changes count as owed from the moment they are made, before any round has written them out.
   EXPECT_TRUE(pub.owesSubscribers());
   Zel::runUntilIdle({&publishing, &subscribing});
   EXPECT_FALSE(pub.owesSubscribers());
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*sw));
   EXPECT_EQ(sub.copies()->entryCount(), 2u);
   EXPECT_EQ(synced, 1);
   // A root no longer served leaves the subscriber too.
   pub.rootDel("sw");
   Zel::runUntilIdle({&publishing, &subscribing});
   EXPECT_FALSE(sub.copy<Status>("sw"));
   EXPECT_EQ(sub.copies()->entryCount(), 1u);
}

TEST_F(FrontDoor, TheCopyStaysTheSameObjectAcrossACutAndItsObserverHearsTheNextPublisher) {
   auto pub = std::make_unique<Zel::Publisher>(publishing, where);
   pub->rootIs(tree(2));
   Zel::Subscriber sub(subscribing, where, quick);
   std::vector<std::string> lost;
   sub.onLinkLostIs([&](Zel::String8 const& why) { lost.push_back(why.stdString()); });
   ASSERT_TRUE(runUntil({&publishing, &subscribing}, [&] { return sub.inSync(); }));
   Ptr<Status> const copy = sub.copy<Status>("sw");
   Ptr<MoveCounter> const watcher(new MoveCounter);
   watcher->notifierIs(copy);
   watcher->isRegisteredNotifieeIs(true);

   // From here only the subscriber's loop runs, so it has to notice the cut by itself.
   pub.reset();
   // Gone with the publisher, though its loop lives on.
   EXPECT_FALSE(std::filesystem::exists(where.path().stdString()));
   ASSERT_TRUE(runUntil({&subscribing}, [&] { return !lost.empty(); }));
   EXPECT_FALSE(sub.inSync());
   EXPECT_FALSE(sub.isConnected());
   // The entry stays in the directory with its last state and is only marked as no longer current,
   // which is what lets the next connection fill the same object.
   EXPECT_EQ(sub.copies()->entry("sw")->syncState(), Zel::Dir::syncStateSyncing);
   EXPECT_EQ(copy->moveEvents(), 2u);  // the last state it was sent

   // A new publisher with a new tree object: the old copy is matched to it by the root's name,
   // "sw".
   pub = std::make_unique<Zel::Publisher>(publishing, where);
   pub->rootIs(tree(5));
   ASSERT_TRUE(runUntil({&publishing, &subscribing}, [&] { return sub.syncs() == 2; }));
   EXPECT_EQ(sub.copy<Status>("sw"), copy);
   EXPECT_EQ(sub.copies()->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
   EXPECT_EQ(copy->moveEvents(), 5u);
   EXPECT_EQ(copy->intfStatus(Linkos::IntfId("Ethernet1"))->addEvents(), 6u);
   // The watcher registered when the copy already read 2, so the resync's step from 2 to 5 is the
   // one change it hears.
   EXPECT_EQ(watcher->moves, 1);
   EXPECT_EQ(lost.size(), 1u);
}

TEST_F(FrontDoor, TriesAgainAfterAPauseThatDoublesUpToTheLongestAndStartsOverAfterASync) {
   // Nobody listens yet. With reconnecting on, the constructor records the failed connect in
   // lastError() and does not throw.
   Zel::Subscriber sub(subscribing, where, quick);
   EXPECT_NE(sub.lastError().stdString().find(where.path().stdString()), std::string::npos)
       << sub.lastError();
   std::vector<double> pauses;
   ASSERT_TRUE(runUntil({&subscribing}, [&] {
      // The condition is asked every round and sees the same pause many times over, so a value is
      // kept only when it differs from the last one.
      if (auto p = sub.retryPause(); p && (pauses.empty() || pauses.back() != *p)) {
         pauses.push_back(*p);
      }
      // Comparing doubles exactly is sound here: doubling changes only the exponent, so 0.01
      // doubled twice is the very value written 0.04.
      return pauses.size() == 3 && sub.retryPause() == 0.04;
   }));
   EXPECT_EQ(pauses, (std::vector<double>{0.01, 0.02, 0.04}));

   auto pub = std::make_unique<Zel::Publisher>(publishing, where);
   pub->rootIs(tree(1));
   ASSERT_TRUE(runUntil({&publishing, &subscribing}, [&] { return sub.inSync(); }));
   EXPECT_FALSE(sub.retryPause());
   pub.reset();
   ASSERT_TRUE(runUntil({&subscribing}, [&] { return sub.retryPause().has_value(); }));
   // Back to the first pause and not the 0.04 reached before, because a sync came in between.
   EXPECT_EQ(sub.retryPause(), 0.01);
}

TEST_F(FrontDoor, WithoutReconnectingAFailedConnectThrowsAndACutStaysCut) {
   Zel::Subscriber::Options once;
   once.reconnect = false;
   EXPECT_THROW(Zel::Subscriber(subscribing, where, once), Zel::UnixSocketException);

   // The publisher has to exist first: it listens from its constructor, and the subscriber
   // connects in its own, with no second try.
   auto pub = std::make_unique<Zel::Publisher>(publishing, where);
   pub->rootIs(tree(1));
   Zel::Subscriber sub(subscribing, where, once);
   ASSERT_TRUE(runUntil({&publishing, &subscribing}, [&] { return sub.inSync(); }));
   pub.reset();
   ASSERT_TRUE(runUntil({&subscribing}, [&] { return !sub.isConnected(); }));
   EXPECT_FALSE(sub.retryPause());
   // The closed connection can still be asked for its reason, though the loop has let go of it.
   EXPECT_FALSE(sub.connection()->closeReason().empty());
   EXPECT_EQ(subscribing.connectionCount(), 0u);
}

TEST_F(FrontDoor, ARelayServesTheCopiesItSubscribesTo) {
   Zel::ActivityLoop relaying;
   Zel::Publisher upstream(publishing, where);
   Ptr<Status> const sw = tree(3);
   upstream.rootIs(sw);
   Zel::Subscriber in(relaying, where);
   // The relay publishes the very directory its subscriber fills, and both ends share one loop, so
   // an inbound change is passed on with no copying step between.
   Zel::Publisher out(relaying, Zel::StreamEndpoint::unixSocket(tmp.path("relay.sock")),
                      in.copies());
   Zel::runUntilIdle({&publishing, &relaying});
   Zel::Subscriber far(subscribing, out.endpoint());
   // All three loops must run together, since a change crosses two connections to reach `far`.
   Zel::runUntilIdle({&publishing, &relaying, &subscribing});
   ASSERT_TRUE(far.inSync());
   ASSERT_TRUE(far.copy<Status>("sw"));
   EXPECT_EQ(dumpStatus(*far.copy<Status>("sw")), dumpStatus(*sw));

   sw->moveEventsInc(4);
   sw->fdbStatusDel(Bridging::Fid(10));
   Zel::runUntilIdle({&publishing, &relaying, &subscribing});
   EXPECT_EQ(dumpStatus(*far.copy<Status>("sw")), dumpStatus(*sw));
   EXPECT_FALSE(upstream.owesSubscribers());
   EXPECT_FALSE(out.owesSubscribers());
}

// Owing nothing is the promise that the peer has everything once it reads what is in flight:
// a resend held up by a full output, with the output flushed, still owes.
// What is decided for a held subscriber before its release holds for what is published on it.
TEST_F(FrontDoor, AHeldSubscriberIsSentNothingUntilReleasedThenTheWholeTreeAsDecided) {
   Zel::Publisher pub(publishing, where);
   pub.rootIs(tree(2));
   Zel::StreamConnection* held = nullptr;
   // Holding from within the callback comes before anything is published on the connection. The
   // pointer is kept so the test can decide the peer's rights and release it later.
   pub.onSubscriberIs([&](Zel::StreamConnection& c) {
      pub.hold(c);
      held = &c;
   });
   Zel::Subscriber sub(subscribing, where);
   // A held subscriber does not keep the loops busy, so this returns with the connection up and
   // nothing sent.
   Zel::runUntilIdle({&publishing, &subscribing});
   ASSERT_TRUE(held);
   EXPECT_FALSE(sub.copy("sw"));
   EXPECT_FALSE(sub.inSync());
   held->demuxer()->peerMayWriteIs(true);
   pub.release(*held);
   pub.release(*held);  // once only
   ASSERT_TRUE(runUntil({&publishing, &subscribing}, [&] { return sub.inSync(); }));
   Ptr<Status> const copy = sub.copy<Status>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(copy->moveEvents(), 2u);
   // Made writable as the writing tool does; the publisher takes it only from a granted peer.
   auto sa = copy->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(sub.connection()->out()));
   ASSERT_TRUE(sa);
   sa->convertedToWritable(true);
   copy->moveEventsIs(9);
   // Waits on the publisher's own root, as the write has to travel upstream and be accepted there.
   ASSERT_TRUE(runUntil({&publishing, &subscribing}, [&] {
      return pub.roots().entry("sw") &&
             static_cast<Status*>(pub.roots().entry("sw")->entity())->moveEvents() == 9;
   }));
}

TEST(OwesPeer, APublisherThatOwesNothingHasSentTheWholeTree) {
   Zel::StreamConnection::Options small;
   // Far too small for a tree of 200 interfaces, so the publisher has to stop and resume many
   // times.
   small.outCapacity = 512;
   hwtest::StreamPair pair(small, {}, 2048);
   Ptr<Status> const sw = tree(1);
   for (int i = 0; i < 200; ++i) sw->intfStatusIs(Linkos::IntfId("Ethernet" + std::to_string(i)));
   pair.publisher->demuxer()->mount(sw);
   bool heldUp = false;
   for (int round = 0; round < 100000 && pair.publisher->owesPeer(); ++round) {
      pair.publisher->step();
      // Notes the moment an empty buffer would mislead: everything written is flushed, yet part of
      // the tree is still to come. Without seeing it at least once, the test would prove nothing.
      heldUp =
          heldUp || (pair.publisher->out()->bufferedBytes() == 0 && pair.publisher->owesPeer());
      pair.subscriber->receive();
   }
   EXPECT_TRUE(heldUp);
   ASSERT_FALSE(pair.publisher->owesPeer());
   // The publisher is not stepped again, so the copy can be completed only by what was already in
   // flight.
   while (pair.subscriber->receive()) {
   }
   ASSERT_TRUE(pair.copy<Status>("sw"));
   EXPECT_TRUE(pair.subscriber->inSync());
   EXPECT_EQ(dumpStatus(*pair.copy<Status>("sw")), dumpStatus(*sw));
}

TEST_F(FrontDoor, APublisherThatCannotListenSaysWhereAndWhy) {
   auto const nowhere = Zel::StreamEndpoint::unixSocket(tmp.path("missing/sw.sock"));
   try {
      Zel::Publisher pub(publishing, nowhere);
      FAIL() << "listened on " << nowhere.path();
   } catch (Zel::UnixSocketException const& e) {
      EXPECT_NE(e.message().stdString().find(nowhere.path().stdString()), std::string::npos)
          << e.message();
   }
   // This path can be listened on, so what is thrown comes from the null root.
   EXPECT_THROW(Zel::Publisher(publishing, where).rootIs(nullptr), Zel::RangeException);
}

}  // namespace

// A loop round steps only the connections that have something to do, so every way a connection
// is given work from outside its socket must reach the loop: a change written at once, a change
// left to a scheduled flow-out, a relay's copy coming in sync for the subscribers it serves.
#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>
#include <gtest/gtest.h>

#include <vector>

#include "e2e/StatusDump.h"

namespace {

using Zel::Ptr;
using Zel::StreamConnection;

struct Subscriber {
   Ptr<StreamConnection> c;
   Ptr<Zel::Dir> mounts = Zel::Dir::dirIs("");
};

// `n` subscribers of `dir`, each over a socketpair whose two ends the loop drives.
std::vector<Subscriber> subscribe(Zel::ActivityLoop& loop, Ptr<Zel::Dir> const& dir, int n,
                                  StreamConnection::Options const& options = {}) {
   std::vector<Subscriber> subs(static_cast<std::size_t>(n));
   for (auto& s : subs) {
      auto [sub, pub] = StreamConnection::socketPairIs({}, options);
      s.c = sub;
      sub->demuxer()->mountDirIs(s.mounts);
      pub->demuxer()->publishedDirIs(dir);
      loop.connectionIs(sub);
      loop.connectionIs(pub);
   }
   return subs;
}

// Rounds until every subscriber's copy reads as `expected`; whether they all did.
bool roundsUntilEqual(Zel::ActivityLoop& loop, std::vector<Subscriber> const& subs,
                      std::string const& expected) {
   for (int round = 0; round < 500; ++round) {
      bool all = true;
      for (auto const& s : subs) all = all && hwe2e::dumpDir(*s.mounts) == expected;
      if (all) return true;
      loop.runOnce(2);
   }
   return false;
}

TEST(LoopRounds, AChangeMadeBetweenRoundsReachesEverySubscriber) {
   for (bool scheduled : {false, true}) {
      SCOPED_TRACE(scheduled ? "scheduled flow-outs" : "written at once");
      Zel::ActivityLoop loop;
      auto dir = Zel::Dir::dirIs("");
      auto sw = Hostwatch::statusFactory("sw");
      dir->entryIs("sw", sw);
      StreamConnection::Options options;
      options.demuxer.scheduledFlowOut = scheduled;
      options.demuxer.deferFlowOut = scheduled;
      auto subs = subscribe(loop, dir, 5, options);
      loop.runUntilIdle();
      ASSERT_TRUE(roundsUntilEqual(loop, subs, hwe2e::dumpDir(*dir)));

      // As a timer or the program would, outside any round: a lone counter, a new child, a
      // new root.
      sw->learnedDynamicMacsIs(42);
      EXPECT_TRUE(roundsUntilEqual(loop, subs, hwe2e::dumpDir(*dir)));
      sw->intfStatusIs(Linkos::IntfId("Ethernet7"))->moveEventsInc(3);
      EXPECT_TRUE(roundsUntilEqual(loop, subs, hwe2e::dumpDir(*dir)));
      dir->entryIs("other", Hostwatch::statusFactory("other"));
      EXPECT_TRUE(roundsUntilEqual(loop, subs, hwe2e::dumpDir(*dir)));
   }
}

// A relay publishes its copy of an upstream tree, and tells its subscribers they are in sync only
// once its copy is: the entry's state changes outside the subscriber's connection.
TEST(LoopRounds, ASubscriberHearsItIsInSyncWhenThePublishedEntryComesInSync) {
   Zel::ActivityLoop loop;
   auto dir = Zel::Dir::dirIs("");
   auto entry = dir->entryIs("sw", Hostwatch::statusFactory("sw"), Zel::Dir::syncStateSyncing);
   auto subs = subscribe(loop, dir, 3);
   loop.runUntilIdle();
   for (auto const& s : subs) {
      ASSERT_NE(s.c->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
   }
   entry->syncStateIs(Zel::Dir::syncStateInSync);
   for (int round = 0; round < 100; ++round) loop.runOnce(2);
   for (auto const& s : subs) {
      EXPECT_EQ(s.c->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
      EXPECT_EQ(s.mounts->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
   }
}

TEST(LoopRounds, ARootMountedOnAConnectionBetweenRoundsIsAnnounced) {
   Zel::ActivityLoop loop;
   auto [sub, pub] = StreamConnection::socketPairIs({}, {});
   auto mounts = Zel::Dir::dirIs("");
   sub->demuxer()->mountDirIs(mounts);
   loop.connectionIs(sub);
   loop.connectionIs(pub);
   loop.runUntilIdle();
   pub->demuxer()->mount(Hostwatch::statusFactory("sw"));
   for (int round = 0; round < 100 && !mounts->entry("sw"); ++round) loop.runOnce(2);
   EXPECT_TRUE(mounts->entry("sw"));
}

}  // namespace

// Two loops on two threads, each streaming a tree of its own: what the runtime shares between
// them (the registry of types, the interface-name table, the list of demuxers, the runtime's
// counters) must stand that.
#include <Hostwatch/StatusStreamAdapter.h>
#include <gtest/gtest.h>

#include <thread>

#include "StreamPair.h"

namespace {

using Hostwatch::Status;

void streamOnce(int seed, bool* equal) {
   hwtest::StreamPair pair;
   auto root = Hostwatch::statusFactory("sw" + std::to_string(seed));
   pair.publisher->demuxer()->mount(root);
   for (int round = 0; round < 200; ++round) {
      auto c = root->intfStatusIs(
          Linkos::IntfId("Ethernet" + std::to_string(seed) + "/" + std::to_string(round % 17)));
      c->learnedDynamicMacsInc(1);
      root->fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(round % 11)))->addEventsInc(1);
      if (round % 7 == 0) root->fdbStatusDel(Bridging::Fid(static_cast<Zel::U16>(round % 5)));
      pair.publisher->step();
      pair.subscriber->step();
   }
   pair.pump();
   auto copy = pair.copy<Status>(("sw" + std::to_string(seed)).c_str());
   *equal = copy && copy->intfStatusSize() == root->intfStatusSize() &&
            copy->fdbStatusSize() == root->fdbStatusSize() &&
            pair.subscriber->demuxer()->messagesRefused() == 0;
}

TEST(StreamThreads, LoopsOnTwoThreadsStreamTheirOwnTreesSideBySide) {
   bool equal[4] = {};
   std::vector<std::thread> threads;
   for (int i = 0; i < 4; ++i) threads.emplace_back(streamOnce, i, &equal[i]);
   for (auto& t : threads) t.join();
   for (bool e : equal) EXPECT_TRUE(e);
}

}  // namespace

// The board hands snapshots from the mirror's thread to the HTTP server's threads: a scrape
// sees one snapshot whole, whatever the mirror's thread does meanwhile, directly or through
// the server.
#include <Hostwatch/Status.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "exporter/MetricsBoard.h"
#include "exporter/MetricsServer.h"
#include "status/StatusView.h"
#include "tools/HttpGet.h"

namespace {

using HostwatchTool::MetricsBoard;
using HostwatchTool::MetricsSnapshot;

// A tree whose every counter is `k`, snapshotted, for as long as `stop` is not set.
void publishSteps(MetricsBoard& board, std::atomic<bool> const& stop, std::atomic<int>& steps) {
   // All 33 entities (the root, 16 interfaces, 16 fids) exist before the first snapshot. A child
   // added later would start behind the others, and a whole snapshot would then hold two values.
   Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   std::vector<Zel::Ptr<Hostwatch::GeneralStatus>> all{sw};
   for (int i = 1; i <= 16; ++i) {
      all.push_back(sw->intfStatusIs(Linkos::IntfId(Zel::String8("Ethernet" + std::to_string(i)))));
      all.push_back(sw->fdbStatusIs(Bridging::Fid(static_cast<Zel::U16>(i))));
   }
   // Each round adds 1 to every counter of every entity, so the tree is uniform only between
   // rounds. The snapshot is taken there, on the thread that changes the tree. `steps` is set
   // after the snapshot is handed over, so a nonzero value means the board has one.
   for (int k = 1; !stop; ++k) {
      for (auto const& s : all) {
         for (auto const& c : HostwatchTool::counterAttrs()) c.add(*s, 1);
      }
      board.snapshotIs(std::make_shared<MetricsSnapshot const>(*sw));
      steps = k;
   }
}

// The values of every status sample in a scrape's families.
std::set<double> statusValues(std::vector<prometheus::MetricFamily> const& families) {
   // Equal values collapse in the set: a whole snapshot of round 5 gives {5}, one mixed from
   // rounds 5 and 6 gives {5, 6}.
   std::set<double> values;
   for (auto const& f : families) {
      // These two do not follow the round count and would add a second value to a whole snapshot.
      if (f.name == "hostwatch_up" || f.name == "hostwatch_syncs_total") continue;
      for (auto const& m : f.metric) {
         values.insert(f.type == prometheus::MetricType::Counter ? m.counter.value : m.gauge.value);
      }
   }
   return values;
}

TEST(BoardThreads, EveryCollectSeesOneWholeSnapshot) {
   auto const board = std::make_shared<MetricsBoard>();
   std::atomic<bool> stop{false};
   std::atomic<int> steps{0};
   std::thread mirror(publishSteps, std::ref(*board), std::cref(stop), std::ref(steps));
   std::vector<std::thread> scrapers;
   std::atomic<int> torn{0}, seen{0};
   for (int t = 0; t < 3; ++t) {
      // Without this wait, an early scrape could find no tree metrics; its empty set counts as
      // neither torn nor seen, and the total would fall short of 600.
      scrapers.emplace_back([&] {
         while (steps == 0) std::this_thread::yield();
         for (int i = 0; i < 200; ++i) {
            auto const values = statusValues(board->Collect());
            if (values.size() > 1) ++torn;
            if (values.size() == 1) ++seen;
         }
      });
   }
   // The scrapers are joined before `stop` is set, so the mirror keeps publishing during every
   // scrape.
   for (auto& t : scrapers) t.join();
   stop = true;
   mirror.join();
   EXPECT_EQ(torn, 0);
   // 3 threads of 200 scrapes each.
   EXPECT_EQ(seen, 600);
}

TEST(BoardThreads, ScrapesThroughTheServerWhileTheMirrorMovesOn) {
   auto const board = std::make_shared<MetricsBoard>();
   HostwatchTool::MetricsServer const server({"127.0.0.1", 0}, board);
   // Port 0 lets the system pick a free port, read back here. A failed ASSERT returns from the
   // test, so this one stands before any thread starts: destroying a joinable std::thread ends the
   // process.
   ASSERT_NE(server.port(), 0);
   std::atomic<bool> stop{false};
   std::atomic<int> steps{0};
   std::thread mirror(publishSteps, std::ref(*board), std::cref(stop), std::ref(steps));
   std::vector<std::thread> scrapers;
   std::atomic<int> ok{0};
   for (int t = 0; t < 2; ++t) {
      scrapers.emplace_back([&] {
         while (steps == 0) std::this_thread::yield();
         for (int i = 0; i < 20; ++i) {
            if (ToolTest::httpGet(server.port(), "/metrics").status == 200) ++ok;
         }
      });
   }
   for (auto& t : scrapers) t.join();
   stop = true;
   mirror.join();
   // 2 threads of 20 requests, each answered with 200.
   EXPECT_EQ(ok, 40);
   EXPECT_EQ(ToolTest::httpGet(server.port(), "/other").status, 404);
}

}  // namespace

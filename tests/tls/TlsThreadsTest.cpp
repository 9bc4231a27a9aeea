// One pair of TLS contexts shared by connections on several threads at once, each thread with
// its own loop and status, as a process serving several loops would: every copy comes out exact.
#include <Hostwatch/Status.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TlsFixture.h"
#include "e2e/RandomWrites.h"
#include "e2e/StatusDump.h"

namespace {

TEST(TlsThreads, ContextsAreSharedByConnectionsOfSeveralThreads) {
   TlsTest::Certificates certs;
   auto const accepting = certs.accepting(certs.publisher);
   auto const connecting = certs.connecting(certs.subscriber);
   constexpr int threads = 4;
   std::vector<std::string> copies(threads), sources(threads);
   std::vector<std::thread> running;
   for (int i = 0; i < threads; ++i) {
      running.emplace_back([&, i] {
         TlsTest::TlsLink link(accepting, connecting, "localhost");
         hwe2e::RandomTreeWriter writer(100 + i, 6, 3);
         Zel::Ptr<Hostwatch::Status> tree = writer.tree();
         link.published->entryIs(tree->name(), tree);
         for (int round = 0; round < 50; ++round) {
            for (int w = 0; w < 10; ++w) writer.write(*tree);
            link.loop.runOnce(0);
         }
         link.settle();
         copies[i] = hwe2e::dumpDir(*link.mounts);
         sources[i] = hwe2e::dumpDir(*link.published);
      });
   }
   for (auto& t : running) t.join();
   for (int i = 0; i < threads; ++i) {
      EXPECT_FALSE(sources[i].empty());
      EXPECT_EQ(copies[i], sources[i]) << "thread " << i;
   }
}

}  // namespace

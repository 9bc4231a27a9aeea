// The activity loop with real Unix sockets: connections that come and go on one listener.
#include <Zel/ActivityLoop.h>
#include <Zel/UnixSocket.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Zel {
namespace {

// A connection that ends closes its descriptor, and the kernel hands the same number to the next
// socket; the loop must watch the new connection rather than trip over what it knew of the old.
TEST(ActivityLoop, ServesOneSubscriberAfterAnotherOnTheDescriptorNumberTheLastOneHad) {
   char dir[] = "/tmp/zel-loop-test-XXXXXX";
   ASSERT_NE(::mkdtemp(dir), nullptr);
   String8 const path = std::string(dir) + "/s";
   {
      ActivityLoop loop;
      std::vector<Ptr<StreamConnection>> accepted;
      std::vector<int> fds;
      loop.listenerIs(UnixSocketListener::listenerIs(path), [&](Ptr<StreamConnection> const& c) {
         accepted.push_back(c);
         fds.push_back(c->transport().fd());
      });
      for (std::size_t i = 1; i <= 3; ++i) {
         Ptr<StreamConnection> client = unixSocketConnect(path, StreamConnection::Options());
         for (int round = 0; round < 100; ++round) {
            client->step();
            loop.runOnce(10);
            if (accepted.size() == i &&
                accepted.back()->demuxer()->state() != NboAttrLog::Demuxer::stateConnecting &&
                client->demuxer()->state() != NboAttrLog::Demuxer::stateConnecting) {
               break;
            }
         }
         ASSERT_EQ(accepted.size(), i);
         EXPECT_NE(accepted.back()->demuxer()->state(), NboAttrLog::Demuxer::stateConnecting);
         EXPECT_NE(client->demuxer()->state(), NboAttrLog::Demuxer::stateConnecting);
         client->close("done");
         for (int round = 0; round < 100 && accepted.back()->isOpen(); ++round) loop.runOnce(10);
         EXPECT_FALSE(accepted.back()->isOpen());
         EXPECT_EQ(loop.connectionCount(), 0u);
      }
      // The case this is about happened.
      EXPECT_EQ(fds[1], fds[0]);
   }
   std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Zel

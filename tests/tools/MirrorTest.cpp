// `hostwatch mirror` beside publishers that come and go: it waits for one, follows it, keeps the
// copy while the publisher is away, takes the next one's tree whole, and ends cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "status/MirrorTable.h"
#include "tools/FakePeer.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"

using namespace ToolTest;

namespace {

std::string frame(Hostwatch::Status const& status, std::string const& state) {
   HostwatchTool::MirrorView view;
   view.state = state;
   return HostwatchTool::renderMirrorTable(status, view) + "\n";
}

TEST(Mirror, FollowsPublishersThatComeAndGoAndKeepsTheCopyMeanwhile) {
   SocketDir dir;
   std::string const s = dir.path("s");
   ToolProcess mirror({"mirror", "--socket", s});
   std::string const waiting = "waiting for a publisher on " + s +
                               "; trying again in 0.1 s\n"
                               "cannot connect to " +
                               s +
                               ": No such file or directory\n"
                               "no status received yet\n";
   ASSERT_TRUE(mirror.waitForOutput([&](std::string const& out) {
      return out.find(waiting) != std::string::npos;
   })) << mirror.out();

   auto const endsWith = [](std::string const& text) {
      return [text](std::string const& out) { return out.ends_with(text); };
   };
   auto a = startPublisher(s, {"--rate", "0", "--changes", "600", "--seed", "4"});
   ASSERT_TRUE(a);
   auto const treeA = simulated({8, 4, 10, 4}, 600);
   EXPECT_TRUE(mirror.waitForOutput(endsWith(frame(*treeA, "live from " + s)))) << mirror.out();

   a->process->signal(SIGTERM);
   EXPECT_EQ(a->process->finish().status, 0);
   // The last copy stays on the screen, under a state that says it is the last one.
   std::string const lost = "\nlost the publisher on " + s + "; trying again in ";
   std::string const tableA = frame(*treeA, "");
   EXPECT_TRUE(mirror.waitForOutput([&](std::string const& out) {
      auto const at = out.find(lost);
      return at != std::string::npos && out.find("\n" + tableA, at) != std::string::npos;
   })) << mirror.out();

   // Fewer interfaces and other events: what the first tree had beyond them must go.
   auto b = startPublisher(
       s, {"--rate", "0", "--changes", "90", "--seed", "11", "--interfaces", "3", "--fids", "2"});
   ASSERT_TRUE(b);
   auto const treeB = simulated({3, 2, 10, 11}, 90);
   EXPECT_TRUE(mirror.waitForOutput(endsWith(frame(*treeB, "live from " + s)), 15)) << mirror.out();

   mirror.signal(SIGTERM);
   ToolRun const run = mirror.finish();
   EXPECT_TRUE(run.exited);
   EXPECT_EQ(run.status, 0);
   EXPECT_EQ(run.err, "");
}

TEST(Mirror, APeerThatIsNoPublisherEndsItWithStatus1) {
   SocketDir dir;
   std::string const s = dir.path("s");
   FakePeer const peer(s, FakePeer::Behaviour::speaksHttp);
   ToolProcess mirror({"mirror", "--socket", s});
   ToolRun const run = mirror.finish();
   EXPECT_TRUE(run.exited);
   EXPECT_EQ(run.status, 1);
   EXPECT_EQ(run.err, "hostwatch mirror: the peer on " + s +
                          " is not a hostwatch publisher: attribute-log input: the peer is not an "
                          "attribute log (it sent 48 54 54 50)\n");
}

}  // namespace

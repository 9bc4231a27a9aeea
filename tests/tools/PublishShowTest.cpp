// `hostwatch publish` and `hostwatch show` as separate processes on a Unix socket: what show
// prints of what publish serves, how publish ends, and every way either fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "status/TreeJson.h"
#include "status/TreeText.h"
#include "tools/FakePeer.h"
#include "tools/Json.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"

using namespace ToolTest;
using HostwatchTool::SimulatorConfig;

namespace {

using Words = std::vector<std::string>;

// A switch that stands still prints, served and shown, the same bytes as the simulation gives
// here; and show's text is that of the same tree. Several subscribers, one after another.
TEST(PublishShow, ShowPrintsExactlyTheTreeThePublisherPrinted) {
   struct Case {
      std::uint64_t changes;
      std::uint64_t seed;
      unsigned interfaces, fids;
   };
   Case const cases[] = {
       {0, 1, 8, 4},                            // a switch with no events at all
       {1, 7, 8, 4},                            // one event
       {250, 3, 3, 2},                          // logs that have dropped their oldest events
       {4000, 18446744073709551615ull, 12, 5},  // interfaces and fids gone and back
   };
   for (Case const& c : cases) {
      SCOPED_TRACE("changes " + std::to_string(c.changes) + ", seed " + std::to_string(c.seed));
      SocketDir dir;
      std::string const socket = dir.path("s");
      auto const publisher = startPublisher(
          socket, {"--rate", "0", "--changes", std::to_string(c.changes), "--seed",
                   std::to_string(c.seed), "--interfaces", std::to_string(c.interfaces), "--fids",
                   std::to_string(c.fids), "--start-time", fixedStart, "--print"});
      ASSERT_TRUE(publisher);
      auto const here = simulated({c.interfaces, c.fids, 10, c.seed}, c.changes);
      EXPECT_EQ(publisher->tree, HostwatchTool::renderTreeJson(*here));

      ToolRun const json = runTool({"show", "--socket", socket, "--json"});
      EXPECT_EQ(json.status, 0) << json.err;
      EXPECT_EQ(json.err, "");
      EXPECT_EQ(json.out, publisher->tree);
      ToolRun const text = runTool({"show", "--socket=" + socket});
      EXPECT_EQ(text.status, 0) << text.err;
      EXPECT_EQ(text.out, HostwatchTool::renderTreeText(*here));
   }
}

// A live publisher serves several subscribers at once, and each sees the switch move on.
TEST(PublishShow, ALivePublisherServesSubscribersAtOnceAndMovesOn) {
   SocketDir dir;
   std::string const socket = dir.path("s");
   auto const publisher = startPublisher(socket, {"--rate", "500", "--changes", "100"});
   ASSERT_TRUE(publisher);
   std::vector<std::unique_ptr<ToolProcess>> shows;
   for (int i = 0; i < 4; ++i) {
      shows.push_back(std::make_unique<ToolProcess>(Words{"show", "--socket", socket, "--json"}));
   }
   std::uint64_t first = 0;
   for (auto& s : shows) {
      ToolRun const run = s->finish();
      ASSERT_EQ(run.status, 0) << run.err;
      Json const tree = Json::parse(run.out);
      EXPECT_FALSE(tree.at("interfaces").empty());
      first = std::max(first, tree.at("version").get<std::uint64_t>());
   }
   EXPECT_GE(first, 100u);
   std::uint64_t later = first;
   for (int i = 0; i < 50 && later == first; ++i) {
      ToolRun const run = runTool({"show", "--socket", socket, "--json"});
      ASSERT_EQ(run.status, 0) << run.err;
      later = versionIn(run.out);
   }
   EXPECT_GT(later, first);
}

// SIGINT and SIGTERM end a publisher cleanly, with subscribers connected: exit 0, nothing said,
// the socket gone. The socket is the owner's only while it serves.
TEST(PublishShow, ASignalEndsThePublisherAndRemovesItsSocket) {
   for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(sig);
      SocketDir dir;
      std::string const socket = dir.path("s");
      auto const publisher = startPublisher(socket, {"--rate", "100"});
      ASSERT_TRUE(publisher);
      struct stat st {};
      ASSERT_EQ(lstat(socket.c_str(), &st), 0);
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      ToolProcess mirror({"mirror", "--socket", socket});
      ASSERT_TRUE(mirror.waitForOutput(
          [](std::string const& out) { return out.find("live from") != std::string::npos; }));

      publisher->process->signal(sig);
      ToolRun const run = publisher->process->finish();
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_FALSE(exists(socket));
   }
}

// Each refusal is exit status 1 and one line that names the socket, with nothing printed (not
// even with --print); a leftover socket that nobody serves on is taken over.
TEST(PublishShow, APublisherThatCannotServeSaysWhyAndPrintsNothing) {
   SocketDir dir;
   std::string const file = dir.path("file");
   std::ofstream(file) << "not a socket\n";
   std::string const taken = dir.path("taken");
   auto const first = startPublisher(taken, {});
   ASSERT_TRUE(first);
   struct Case {
      std::string socket;
      std::string message;
   };
   std::string const advice =
       "; choose a --socket PATH in a directory you can write, that no other publisher serves on";
   Case const cases[] = {
       {file,
        "hostwatch publish: cannot listen on " + file + ": it exists and is not a socket" + advice},
       {dir.path("none/s"), "hostwatch publish: cannot listen on " + dir.path("none/s") +
                                ": No such file or directory" + advice},
       {taken, "hostwatch publish: cannot listen on " + taken + ": another process listens there" +
                   advice},
   };
   for (Case const& c : cases) {
      ToolRun const run = runTool({"publish", "--socket", c.socket, "--print", "--changes", "5"});
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 1) << c.socket;
      EXPECT_EQ(run.out, "") << c.socket;
      EXPECT_EQ(run.err, c.message + "\n");
   }
   EXPECT_TRUE(first->process->running());

   // A publisher killed outright leaves its socket; the next one replaces it.
   first->process->signal(SIGKILL);
   first->process->finish();
   ASSERT_TRUE(exists(taken));
   auto const next = startPublisher(taken, {"--print"});
   ASSERT_TRUE(next);
   EXPECT_EQ(runTool({"show", "--socket", taken, "--json"}).out, next->tree);
}

// show prints nothing and exits 1 with a line that says what it found instead of a publisher.
TEST(PublishShow, ShowWithoutAPublisherSaysWhatItFound) {
   SocketDir dir;
   std::string const file = dir.path("file");
   std::ofstream(file) << "not a socket\n";
   struct Case {
      FakePeer::Behaviour peer;
      std::string message;  // after "hostwatch show: "
   };
   std::string const s = dir.path("s");
   Case const cases[] = {
       {FakePeer::Behaviour::neverAccepts,
        "the publisher on " + s +
            " sent no full copy of its status within 0.3 s; is it a hostwatch publisher? "
            "(--timeout gives it longer)"},
       {FakePeer::Behaviour::keepsQuiet,
        "the publisher on " + s +
            " sent no full copy of its status within 0.3 s; is it a hostwatch publisher? "
            "(--timeout gives it longer)"},
       {FakePeer::Behaviour::hangsUp, "the publisher on " + s +
                                          " went away before it sent a full copy: the peer "
                                          "closed the connection"},
       {FakePeer::Behaviour::speaksHttp,
        "the peer on " + s +
            " is not a hostwatch publisher: attribute-log input: the peer is not an attribute "
            "log (it sent 48 54 54 50)"},
   };
   for (Case const& c : cases) {
      FakePeer const peer(s, c.peer);
      ToolRun const run = runTool({"show", "--socket", s, "--timeout", "0.3", "--json"});
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "hostwatch show: " + c.message + "\n");
   }
   for (auto const& [path, why] : {std::pair{dir.path("none"), "No such file or directory"},
                                   std::pair{file, "Connection refused"}}) {
      ToolRun const run = runTool({"show", "--socket", path});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "hostwatch show: cannot connect to " + path + ": " + why +
                             "; is `hostwatch publish --socket " + path + "` running?\n");
   }
}

}  // namespace

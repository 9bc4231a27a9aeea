// `hostwatch publish` and `hostwatch show` as separate processes on a Unix socket: what show
// prints of what publish serves, how publish ends, and every way either fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "status/StatusView.h"
#include "status/TreeJson.h"
#include "status/TreeText.h"
#include "tools/FakePeer.h"
#include "tools/Json.h"
#include "tools/PtyProcess.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"

using namespace ToolTest;
using HostwatchTool::SimulatorConfig;
using Words = std::vector<std::string>;

namespace {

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
   auto const next = startPublisher(taken, {"--print", "--rate", "0"});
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

namespace {

// --intf and --fid choose children, --children-only leaves the switch out, --compact puts each
// JSON document on one line; in every form the same choice as the text form makes here.
TEST(PublishShow, ShowPrintsTheChildrenChosenAndCompactJson) {
   SocketDir dir;
   std::string const socket = dir.path("s");
   auto const publisher = startPublisher(
       socket, {"--rate", "0", "--changes", "700", "--seed", "5", "--start-time", fixedStart});
   ASSERT_TRUE(publisher);
   auto const here = simulated({8, 4, 10, 5}, 700);

   ToolRun const compact = runTool({"show", "-s", socket, "-j", "--compact"});
   ASSERT_EQ(compact.status, 0) << compact.err;
   EXPECT_EQ(linesOf(compact.out).size(), 1u);
   EXPECT_EQ(Json::parse(compact.out), Json::parse(HostwatchTool::renderTreeJson(*here)));

   auto const intfs = HostwatchTool::interfacesInOrder(*here);
   ASSERT_GE(intfs.size(), 3u);
   std::string const a(intfs[1]->intfId().nameView()), b(intfs.back()->intfId().nameView());
   auto const fids = HostwatchTool::fidsInOrder(*here);
   ASSERT_FALSE(fids.empty());
   Zel::U16 const f = fids.back()->fid().value();
   Words const chosen{"--intf", a, "--fid", std::to_string(f), "--intf", b, "--intf", "Ethernet99"};
   Words args{"show", "--socket", socket, "--json"};
   args.insert(args.end(), chosen.begin(), chosen.end());
   ToolRun const json = runTool(args);
   ASSERT_EQ(json.status, 0) << json.err;
   Json const tree = Json::parse(json.out);
   ASSERT_EQ(tree.at("interfaces").size(), 2u);
   EXPECT_EQ(tree.at("interfaces").at(0).at("intf"), a);
   EXPECT_EQ(tree.at("interfaces").at(1).at("intf"), b);
   ASSERT_EQ(tree.at("fids").size(), 1u);
   EXPECT_EQ(tree.at("fids").at(0).at("fid"), f);
   EXPECT_EQ(tree.at("counters"), Json::parse(compact.out).at("counters"));

   args.insert(args.end(), {"--children-only", "--compact"});
   ToolRun const children = runTool(args);
   ASSERT_EQ(children.status, 0) << children.err;
   auto const docs = linesOf(children.out);
   ASSERT_EQ(docs.size(), 3u) << children.out;
   EXPECT_EQ(Json::parse(docs[0]), tree.at("interfaces").at(0));
   EXPECT_EQ(Json::parse(docs[2]), tree.at("fids").at(0));

   HostwatchTool::TreeTextOptions options;
   options.selection.interfaces = {a, b, "Ethernet99"};
   options.selection.fids = {f};
   Words textArgs{"show", "--socket", socket};
   textArgs.insert(textArgs.end(), chosen.begin(), chosen.end());
   EXPECT_EQ(runTool(textArgs).out, HostwatchTool::renderTreeText(*here, options));
}

// Without --start-time the events end about now, as a switch's would; with it, where it says.
TEST(PublishShow, EventTimesFollowTheRealClockUnlessAStartIsGiven) {
   SocketDir dir;
   auto const now =
       std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
   auto const real =
       startPublisher(dir.path("real"), {"--rate", "0", "--changes", "300", "--print"});
   ASSERT_TRUE(real);
   Json const tree = Json::parse(real->tree);
   double const first = tree.at("events").at(0).at("time");
   double const last = tree.at("events").at(3).at("time");
   EXPECT_NEAR(last, now, 10);
   EXPECT_LT(first, last);
   auto const fixed = startPublisher(dir.path("fixed"), {"--rate", "0", "--changes", "1", "--print",
                                                         "--start-time", "2020-01-01T00:00:00Z"});
   ASSERT_TRUE(fixed);
   EXPECT_NEAR(Json::parse(fixed->tree).at("events").at(0).at("time").get<double>(), 1577836800, 1);
}

// A long run of --changes on a terminal says how far it has come, and clears the line after.
TEST(PublishShow, ALongRunOfChangesShowsItsProgressOnATerminal) {
   SocketDir dir;
   PtyProcess publisher({"publish", "--socket", dir.path("s"), "--changes", "1000000000"}, 80, 24,
                        {}, PtyProcess::Errors::toTerminal);
   ASSERT_TRUE(publisher.waitFor(
       [](TerminalScreen const& t) { return t.row(0).starts_with("applying events: "); }, 30))
       << publisher.screen().text();
   EXPECT_TRUE(matchesShape(publisher.screen().row(0), "applying events: # of 1000000000 (#%)"))
       << publisher.screen().row(0);
   publisher.signal(SIGTERM);
   ToolRun const run = publisher.finish(30);
   EXPECT_TRUE(run.exited);
   EXPECT_EQ(run.status, 0);
   EXPECT_EQ(publisher.screen().row(0), "") << "the line is cleared";

   // Off a terminal, not a word of it, however long it takes.
   ToolProcess quiet({"publish", "--socket", dir.path("t"), "--changes", "1000000000"});
   EXPECT_FALSE(quiet.waitForOutput([](std::string const&) { return false; }, 1.5));
   quiet.signal(SIGTERM);
   ToolRun const run2 = quiet.finish(30);
   EXPECT_EQ(run2.status, 0);
   EXPECT_EQ(run2.err, "");
}

}  // namespace

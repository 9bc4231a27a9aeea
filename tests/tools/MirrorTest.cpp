// `hostwatch mirror` beside publishers that come and go: it waits for one, follows it, keeps the
// copy while the publisher is away and says so, takes the next one's tree whole, and ends
// cleanly, also when the reader of its output goes. On a terminal of 80x24 and of 200x50 it
// fits the window and nothing scrolls.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "TextCell.h"
#include "status/MirrorTable.h"
#include "tools/FakePeer.h"
#include "tools/PtyProcess.h"
#include "tools/Publishing.h"
#include "tools/ToolProcess.h"

using namespace ToolTest;

namespace {

// An event time with its date: "2024-03-05T14:03:07.123456+01:00".
constexpr char isoDate[] = "  #-#-#T#:#:#.#";

// What a mirror writes to a file must not depend on the test's environment.
std::vector<std::string> const uncut = {"COLUMNS", "LINES"};

// A frame as the mirror writes it to a file; `widths` are those of the frames before it.
std::string frame(Hostwatch::Status const& status, std::string const& state,
                  HostwatchTool::MirrorWidths& widths) {
   HostwatchTool::MirrorView view;
   view.state = state;
   return HostwatchTool::renderMirrorTable(status, view, &widths).text + "\n";
}

TEST(Mirror, FollowsPublishersThatComeAndGoAndKeepsTheCopyMeanwhile) {
   SocketDir dir;
   std::string const s = dir.path("s");
   ToolProcess mirror({"mirror", "--socket", s}, uncut);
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
   auto a = startPublisher(
       s, {"--rate", "0", "--changes", "600", "--seed", "4", "--start-time", fixedStart});
   ASSERT_TRUE(a);
   auto const treeA = simulated({8, 4, 10, 4}, 600);
   HostwatchTool::MirrorWidths widths;
   EXPECT_TRUE(mirror.waitForOutput(endsWith(frame(*treeA, "live from " + s, widths))))
       << mirror.out();

   a->process->signal(SIGTERM);
   EXPECT_EQ(a->process->finish().status, 0);
   // The last copy stays on the screen, under a state that says it is the last one and since
   // when; a log of frames says no "ago", which would change every second.
   std::string const lost = "\nPUBLISHER GONE: copy is from ";
   std::string const tableA = frame(*treeA, "", widths);
   EXPECT_TRUE(mirror.waitForOutput([&](std::string const& out) {
      auto const at = out.find(lost);
      return at != std::string::npos &&
             out.find("; retrying " + s + " in ", at) != std::string::npos &&
             out.find("\n" + tableA, at) != std::string::npos;
   })) << mirror.out();
   EXPECT_EQ(mirror.out().find(" old ("), std::string::npos) << mirror.out();

   // Fewer interfaces and other events: what the first tree had beyond them must go (and the
   // columns stay as wide as the first tree made them).
   auto b = startPublisher(s, {"--rate", "0", "--changes", "90", "--seed", "11", "--interfaces",
                               "3", "--fids", "2", "--start-time", fixedStart});
   ASSERT_TRUE(b);
   auto const treeB = simulated({3, 2, 10, 11}, 90);
   EXPECT_TRUE(mirror.waitForOutput(endsWith(frame(*treeB, "live from " + s, widths)), 15))
       << mirror.out();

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

// Only a terminal's width cuts: a file gets every column, unless COLUMNS asks otherwise.
TEST(Mirror, OutputThatIsNoTerminalIsCutOnlyWhenColumnsSaysSo) {
   SocketDir dir;
   std::string const s = dir.path("s");
   auto p = startPublisher(s, {"--rate", "0", "--changes", "400"});
   ASSERT_TRUE(p);
   auto const live = [](std::string const& out) {
      return out.find("\nnewest events\n") != std::string::npos && out.ends_with("\n\n");
   };
   ToolProcess whole({"mirror", "--socket", s}, uncut);
   ToolProcess narrow({"mirror", "--socket", s}, {"COLUMNS=60", "LINES"});
   ASSERT_TRUE(whole.waitForOutput(live)) << whole.out();
   ASSERT_TRUE(narrow.waitForOutput(live)) << narrow.out();
   std::size_t widest = 0;
   for (auto const& line : linesOf(whole.out()))
      widest = std::max(widest, HostwatchTool::width(line));
   EXPECT_GT(widest, 120u);
   EXPECT_NE(whole.out().find("  etype "), std::string::npos) << whole.out();
   EXPECT_TRUE(containsShape(whole.out(), isoDate)) << whole.out();
   for (auto const& line : linesOf(narrow.out()))
      EXPECT_LE(HostwatchTool::width(line), 60u) << line;
}

// `COMMAND | head -1`: once head has gone, the command ends as any does whose pipe closed (by
// SIGPIPE, which the shell does not report), says nothing, and cleans up after itself. A mirror
// ends even while it has nothing new to write; the trees of publish and demo are made far larger
// than a pipe holds, so that they write after head has gone.
TEST(Mirror, AClosedPipeEndsAnySubcommandQuietly) {
   SocketDir dir;
   std::string const s = dir.path("s");
   auto p = startPublisher(s, {"--rate", "0", "--changes", "50"});
   ASSERT_TRUE(p);
   std::string const other = dir.path("other");
   struct Case {
      std::vector<std::string> words;
   };
   Case const cases[] = {
       {{"mirror", "--socket", s}},
       {{"publish", "--socket", other, "--print", "--interfaces", "1024", "--fids", "1000"}},
       {{"demo", "--changes", "10", "--interfaces", "1024", "--fids", "4094"}},
   };
   for (Case const& c : cases) {
      std::string script = "\"$0\"";
      for (std::size_t i = 0; i < c.words.size(); ++i)
         script += " \"$" + std::to_string(i + 1) + "\"";
      script += " | head -1 >/dev/null; echo \"${PIPESTATUS[0]}\"";
      std::vector<std::string> argv{"/bin/bash", "-c", script, HOSTWATCH_TOOL};
      argv.insert(argv.end(), c.words.begin(), c.words.end());
      ToolProcess shell(ToolProcess::Program{argv});
      ToolRun const run = shell.finish(30);
      EXPECT_EQ(run.out, "141\n") << c.words[0];
      EXPECT_EQ(run.err, "") << c.words[0];
   }
   EXPECT_FALSE(exists(other)) << "publish removed its socket";
   EXPECT_TRUE(p->process->running());
}

// The screen of a terminal of 80x24: the state line on top, the whole frame in the window so
// that nothing scrolls, and after kill -9 of the publisher, a bar across the top that says it is
// gone, over the last copy.
TEST(Mirror, OnA80x24TerminalTheStateShowsNothingScrollsAndADeadPublisherShows) {
   SocketDir dir;
   std::string const s = dir.path("s");
   auto p = startPublisher(s, {"--rate", "20", "--changes", "500"});
   ASSERT_TRUE(p);
   PtyProcess mirror({"mirror", "--socket", s}, 80, 24);
   ASSERT_TRUE(mirror.waitFor([&](TerminalScreen const& t) {
      return t.row(0).starts_with("live from " + s) && t.row(23).find("  ") != std::string::npos;
   })) << mirror.screen().text();
   mirror.pump(1.5);  // several frames while the switch changes
   TerminalScreen const& screen = mirror.screen();
   EXPECT_EQ(screen.scrolls(), 0u) << screen.text();
   EXPECT_EQ(screen.unknownSequences(), 0u);
   EXPECT_EQ(screen.row(0).rfind("live from " + s, 0), 0u) << screen.text();
   EXPECT_EQ(screen.row(1).rfind("status sw  version ", 0), 0u) << screen.text();
   for (char const* part : {"\nbusiest interfaces (", "\nbusiest fids (", "\nnewest events\n"}) {
      EXPECT_NE(screen.text().find(part), std::string::npos) << part << "\n" << screen.text();
   }
   EXPECT_FALSE(screen.reverse(0, 0));

   p->process->signal(SIGKILL);
   p->process->finish();
   ASSERT_TRUE(mirror.waitFor([](TerminalScreen const& t) {
      return t.row(0).starts_with("PUBLISHER GONE: copy is ") &&
             t.text().find("\nstatus sw  version ") != std::string::npos;
   })) << mirror.screen().text();
   EXPECT_TRUE(screen.reverse(0, 0));
   EXPECT_TRUE(screen.reverse(0, 79)) << "a bar across the window";
   EXPECT_NE(screen.text().find("s old ("), std::string::npos) << screen.text();
   EXPECT_EQ(screen.scrolls(), 0u) << screen.text();

   mirror.signal(SIGTERM);
   ToolRun const run = mirror.finish();
   EXPECT_TRUE(run.exited);
   EXPECT_EQ(run.status, 0);
   EXPECT_EQ(run.err, "");
}

// A terminal of 200x50 is used: interfaces and fids side by side, as many interfaces as the
// height holds, every column of the events with their dates; and the state line says when
// nothing has come for a while.
TEST(Mirror, OnA200x50TerminalItUsesTheRoom) {
   SocketDir dir;
   std::string const s = dir.path("s");
   auto p = startPublisher(s, {"--rate", "0", "--changes", "3000", "--interfaces", "60"});
   ASSERT_TRUE(p);
   PtyProcess mirror({"mirror", "--socket", s}, 200, 50);
   ASSERT_TRUE(mirror.waitFor([&](TerminalScreen const& t) {
      return t.row(0).starts_with("live from " + s) && !t.row(49).empty();
   })) << mirror.screen().text();
   TerminalScreen const& screen = mirror.screen();
   EXPECT_EQ(screen.scrolls(), 0u) << screen.text();
   std::size_t intfRows = 0, sideBySide = 0;
   for (std::size_t r = 0; r < screen.rows(); ++r) {
      std::string const row = screen.row(r);
      if (row.starts_with("  Ethernet")) ++intfRows;
      if (row.find("busiest interfaces") != std::string::npos &&
          row.find("busiest fids") != std::string::npos) {
         ++sideBySide;
      }
   }
   EXPECT_EQ(sideBySide, 1u) << screen.text();
   EXPECT_GE(intfRows, 30u) << screen.text();
   EXPECT_NE(screen.text().find("  etype "), std::string::npos) << screen.text();
   EXPECT_TRUE(containsShape(screen.text(), isoDate)) << screen.text();
   // A publisher that stands still (or hangs) shows as such after a while.
   EXPECT_TRUE(mirror.waitFor([&](TerminalScreen const& t) {
      return matchesShape(t.row(0), "live from " + s + "; nothing new for # s");
   })) << screen.row(0);
   EXPECT_EQ(screen.scrolls(), 0u);
}

}  // namespace

// The examples run as their readers would run them: the publisher, a subscriber of it, and a
// relay between the two, each a process of its own on real sockets.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/ToolProcess.h"
#include "tools/ToolRun.h"

namespace {

using ToolTest::linesOf;
using ToolTest::matchesShape;
using ToolTest::SocketDir;
using ToolTest::ToolProcess;

bool hasLine(std::string const& out, std::string const& start) {
   for (auto const& line : linesOf(out)) {
      if (line.starts_with(start)) return true;
   }
   return false;
}

// A program that has printed its line starting `ready`.
std::unique_ptr<ToolProcess> started(std::vector<std::string> argv, std::string const& ready) {
   auto p = std::make_unique<ToolProcess>(ToolProcess::Program{std::move(argv)});
   EXPECT_TRUE(p->waitForOutput([&](std::string const& out) { return hasLine(out, ready); }))
       << p->err();
   return p;
}

// What the subscriber prints from its "in sync" line on: the publisher's moves, one after the
// other, as the publisher makes them: the switch's count, the oldest event leaving a full log,
// the new event.
void expectMovesInOrder(std::vector<std::string> const& lines) {
   ASSERT_FALSE(lines.empty());
   unsigned long moves = 0, first = 0, last = 0;
   ASSERT_EQ(std::sscanf(lines[0].c_str(), "in sync: moveEvents %lu, events %lu to %lu", &moves,
                         &first, &last),
             3)
       << lines[0];
   std::vector<std::string> expected;
   while (expected.size() < lines.size() - 1) {
      expected.push_back("moveEvents " + std::to_string(++moves));
      if (last != 0 && last - first + 1 == 4) {
         expected.push_back("event " + std::to_string(first++) + " left the log");
      }
      expected.push_back("event " + std::to_string(++last) + ": ");
      if (first == 0) first = last;
   }
   for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(expected[i - 1]))
          << "line " << i << ": " << lines[i] << "\nexpected: " << expected[i - 1];
   }
}

std::vector<std::string> from(std::vector<std::string> const& lines, std::size_t at) {
   return {lines.begin() + static_cast<long>(at), lines.end()};
}

TEST(Examples, TheSubscriberPrintsEachChangeOfThePublisherAsItComes) {
   SocketDir dir;
   auto const pub = started({EXAMPLE_PUBLISHER, dir.path("sw.sock")}, "serving sw on ");
   ToolProcess sub(ToolProcess::Program{{EXAMPLE_SUBSCRIBER, dir.path("sw.sock"), "8"}});
   ToolTest::ToolRun const run = sub.finish(30);
   ASSERT_TRUE(run.exited && run.status == 0) << run.status << ' ' << run.err;
   std::vector<std::string> const lines = linesOf(run.out);
   ASSERT_EQ(lines.size(), 9u) << run.out;
   expectMovesInOrder(lines);
   // Each event as the text form of a MacEvent, with both interfaces.
   for (auto const& line : lines) {
      if (matchesShape(line.substr(0, line.find(':') + 1), "event #:")) {
         EXPECT_NE(line.find("Ethernet1"), std::string::npos) << line;
         EXPECT_NE(line.find("Ethernet2"), std::string::npos) << line;
      }
   }
}

TEST(Examples, ThroughTheRelayTheSubscriberSeesTheSameChanges) {
   SocketDir dir;
   auto const pub = started({EXAMPLE_PUBLISHER, dir.path("sw.sock")}, "serving sw on ");
   auto const relay =
       started({EXAMPLE_RELAY, dir.path("sw.sock"), dir.path("relay.sock")}, "relaying ");
   ToolProcess sub(ToolProcess::Program{{EXAMPLE_SUBSCRIBER, dir.path("relay.sock"), "6"}});
   ToolTest::ToolRun const run = sub.finish(30);
   ASSERT_TRUE(run.exited && run.status == 0) << run.status << ' ' << run.err;
   ASSERT_EQ(linesOf(run.out).size(), 7u) << run.out;
   expectMovesInOrder(linesOf(run.out));
}

TEST(Examples, TheSubscriberKeepsItsCopyAndObserverWhileThePublisherIsAway) {
   SocketDir dir;
   std::string const socket = dir.path("sw.sock");
   auto pub = started({EXAMPLE_PUBLISHER, socket}, "serving sw on ");
   ToolProcess sub(ToolProcess::Program{{EXAMPLE_SUBSCRIBER, socket}});
   ASSERT_TRUE(sub.waitForOutput([](std::string const& out) {
      return hasLine(out, "moveEvents ");
   })) << sub.out()
       << sub.err();
   pub->signal(SIGTERM);
   pub->finish();
   ASSERT_TRUE(sub.waitForOutput([](std::string const& out) {
      return hasLine(out, "lost the publisher (");
   })) << sub.out();
   pub = started({EXAMPLE_PUBLISHER, socket}, "serving sw on ");
   // Synced again, the same observer goes on printing the new publisher's moves.
   auto const resynced = [](std::string const& out) {
      auto const lines = linesOf(out);
      std::size_t syncs = 0, after = 0;
      for (auto const& line : lines) {
         if (line.starts_with("in sync: "))
            ++syncs, after = 0;
         else if (syncs == 2)
            ++after;
      }
      return syncs == 2 && after >= 3;
   };
   ASSERT_TRUE(sub.waitForOutput(resynced, 30)) << sub.out();
   std::vector<std::string> lines = linesOf(sub.out());
   std::size_t second = lines.size();
   while (!lines[--second].starts_with("in sync: ")) {
   }
   expectMovesInOrder(from(lines, second));
}

}  // namespace

// The readable forms of a status tree: `show`'s text and `mirror`'s screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TextCell.h"
#include "status/MirrorTable.h"
#include "status/SwitchSimulator.h"
#include "status/TreeText.h"
#include "tools/ToolRun.h"

using namespace HostwatchTool;
using ToolTest::linesOf;

namespace {

using Bridging::EntryType;
using Lines = std::vector<std::string>;

Zel::Ptr<Hostwatch::Status> smallTree() {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   status->learnedDynamicMacsInc(2);
   status->addEventsInc(3);
   status->removeEventsInc(1);
   status->versionInc(4);
   auto e10 = status->intfStatusIs(Linkos::IntfId("Ethernet10"));
   e10->addEventsInc(12);
   e10->versionInc(12);
   e10->learnedDynamicMacsInc(1);
   status->intfStatusIs(Linkos::IntfId("Ethernet2"))->addEventsInc(1);
   status->fdbStatusIs(Bridging::Fid(20))->moveEventsInc(2);
   Linkos::EthAddr const a(2, 0, 0, 0, 0, 1);
   status->macEventLogIs(
       3, Hostwatch::MacEvent(1700000000.5, 20, a, Linkos::IntfId("Ethernet2"), Linkos::IntfId(),
                              EntryType::learnedDynamic, EntryType::unknown));
   status->macEventLogIs(
       4, Hostwatch::MacEvent(1700000001.25, 20, a, Linkos::IntfId(), Linkos::IntfId("Ethernet2"),
                              EntryType::unknown, EntryType::learnedDynamic));
   status->logFirstIs(3);
   status->logLastIs(4);
   return status;
}

TEST(TreeText, ShowsCountersChildrenByKeyAndTheLogOldestFirst) {
   EXPECT_EQ(renderTreeText(*smallTree()),
             "status sw: version 4, 2 interfaces, 1 fid\n"
             "\n"
             "switch-wide counters\n"
             "  learnedDynamicMacs        2\n"
             "  learnedSecureMacs         0\n"
             "  configuredDynamicMacs     0\n"
             "  configuredSecureMacs      0\n"
             "  configuredStaticMacs      0\n"
             "  peerDynamicMacs           0\n"
             "  peerStaticMacs            0\n"
             "  peerSecureMacs            0\n"
             "  learnedRemoteMacs         0\n"
             "  configuredRemoteMacs      0\n"
             "  receivedRemoteMacs        0\n"
             "  peerLearnedRemoteMacs     0\n"
             "  peerConfiguredRemoteMacs  0\n"
             "  peerReceivedRemoteMacs    0\n"
             "  addEvents                 3\n"
             "  removeEvents              1\n"
             "  moveEvents                0\n"
             "  otherEvents               0\n"
             "\n"
             "interfaces\n"
             "  interface   events  addresses  add  remove  move  other  version\n"
             "  Ethernet2        1          0    1       0     0      0        0\n"
             "  Ethernet10      12          1   12       0     0      0       12\n"
             "\n"
             "fids\n"
             "  fid  events  addresses  add  remove  move  other  version\n"
             "  20        2          0    0       0     2      0        0\n"
             "\n"
             "events (logFirst 3, logLast 4, at most 4 kept)\n"
             "  seq               time  kind    fid  address            interface  from       "
             "etype           was\n"
             "    3  1700000000.500000  add      20  02:00:00:00:00:01  Ethernet2  -          "
             "learnedDynamic  unknown\n"
             "    4  1700000001.250000  remove   20  02:00:00:00:00:01  -          Ethernet2  "
             "unknown         learnedDynamic\n");
}

TEST(TreeText, AnEmptyTreeSaysSo) {
   std::string const text = renderTreeText(*Hostwatch::statusFactory(""));
   EXPECT_NE(text.find("\ninterfaces\n  none\n\nfids\n  none\n"), std::string::npos) << text;
   EXPECT_NE(text.find("kept)\n  none\n"), std::string::npos) << text;
}

// A status name comes from a peer; neither form lets it reach the terminal raw.
TEST(TreeText, NamesAreShownSafely) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw\x1b[2J\xff");
   std::string const text = renderTreeText(*status);
   std::string const screen = renderMirrorTable(*status, {80, 5, 4, "state\x07"});
   for (std::string const* s : {&text, &screen}) {
      EXPECT_EQ(s->find('\x1b'), std::string::npos);
      EXPECT_EQ(s->find('\x07'), std::string::npos);
      EXPECT_EQ(s->find('\xff'), std::string::npos);
   }
   EXPECT_EQ(linesOf(text)[0], "status sw\\x1b[2J\\xff: version 0, 0 interfaces, 0 fids");
}

Zel::Ptr<Hostwatch::Status> busyTree() {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   SwitchSimulator(status, {9, 6, 10, 3}).applyChanges(5000);
   return status;
}

TEST(MirrorTable, EveryLineFitsTheWidth) {
   Zel::Ptr<Hostwatch::Status> const status = busyTree();
   std::size_t linesAtForty = 0;
   for (std::size_t w : {1u, 10u, 40u, 80u, 120u, 300u}) {
      Lines const lines =
          linesOf(renderMirrorTable(*status, {w, 5, 4, "connected to /run/hostwatch.sock"}));
      if (w == 40) linesAtForty = lines.size();
      if (w == 300) {
         EXPECT_LT(lines.size(), linesAtForty) << "more counters to a line";
      }
      for (auto const& line : lines) {
         EXPECT_LE(width(line), w) << line;
         EXPECT_FALSE(!line.empty() && line.back() == ' ') << line;
      }
   }
}

// The rows under a heading of the screen, up to the next blank line.
Lines section(Lines const& lines, std::string const& heading) {
   Lines out;
   std::size_t i = 0;
   while (i < lines.size() && lines[i].rfind(heading, 0) != 0) ++i;
   for (++i; i < lines.size() && !lines[i].empty(); ++i) out.push_back(lines[i]);
   return out;
}

std::vector<std::uint64_t> column(Lines const& rows, std::size_t c) {
   std::vector<std::uint64_t> out;
   for (std::size_t r = 1; r < rows.size(); ++r) {
      std::istringstream in(rows[r]);
      std::string cell;
      for (std::size_t k = 0; k <= c; ++k) in >> cell;
      out.push_back(std::stoull(cell));
   }
   return out;
}

TEST(MirrorTable, ShowsTheBusiestChildrenAndTheNewestEvents) {
   Zel::Ptr<Hostwatch::Status> const status = busyTree();
   Lines const lines = linesOf(renderMirrorTable(*status, {200, 3, 2, "connected"}));
   EXPECT_EQ(lines[0], "connected");
   EXPECT_EQ(lines[1].rfind("status sw  version " + std::to_string(status->version()), 0), 0u);

   std::uint64_t busiestIntf = 0;
   for (auto it = status->intfStatusIteratorConst(); it; ++it) {
      busiestIntf = std::max(
          busiestIntf, it->addEvents() + it->removeEvents() + it->moveEvents() + it->otherEvents());
   }
   ASSERT_GE(status->intfStatusSize(), 3u);
   ASSERT_GE(status->fdbStatusSize(), 3u);
   Lines const intfs =
       section(lines, "busiest interfaces (3 of " + std::to_string(status->intfStatusSize()) + ")");
   ASSERT_EQ(intfs.size(), 4u);
   auto const intfEvents = column(intfs, 1);
   EXPECT_EQ(intfEvents[0], busiestIntf);
   EXPECT_TRUE(std::is_sorted(intfEvents.rbegin(), intfEvents.rend()));
   Lines const fids =
       section(lines, "busiest fids (3 of " + std::to_string(status->fdbStatusSize()) + ")");
   ASSERT_EQ(fids.size(), 4u);
   auto const fidEvents = column(fids, 1);
   EXPECT_TRUE(std::is_sorted(fidEvents.rbegin(), fidEvents.rend()));

   Lines const events = section(lines, "newest events");
   ASSERT_EQ(events.size(), 3u);
   EXPECT_EQ(column(events, 0),
             (std::vector<std::uint64_t>{status->logLast(), status->logLast() - 1}));
}

TEST(MirrorTable, TiesGoByKeyAndAnEmptyTreeShowsItsHeadings) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   for (char const* name : {"Ethernet3", "Ethernet10", "Ethernet2"}) {
      status->intfStatusIs(Linkos::IntfId(name))->addEventsInc(1);
   }
   Lines const lines = linesOf(renderMirrorTable(*status, {80, 2, 4, ""}));
   EXPECT_EQ(lines[0].rfind("status sw", 0), 0u) << "no state line when there is none";
   Lines const intfs = section(lines, "busiest interfaces (2 of 3)");
   ASSERT_EQ(intfs.size(), 3u);
   EXPECT_EQ(intfs[1].rfind("  Ethernet2 ", 0), 0u) << intfs[1];
   EXPECT_EQ(intfs[2].rfind("  Ethernet3 ", 0), 0u) << intfs[2];
   EXPECT_TRUE(section(lines, "busiest fids (0 of 0)").empty());
   EXPECT_EQ(section(lines, "newest events"), Lines{"  none"});
}

}  // namespace

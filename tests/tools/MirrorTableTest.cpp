// The screen of `mirror`: a frame fits any size it is given without losing its state line, the
// lists share the height, columns stay in place from frame to frame, and the choice of children
// applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TextCell.h"
#include "status/MirrorTable.h"
#include "status/SwitchSimulator.h"
#include "tools/TimeZoneScope.h"
#include "tools/ToolRun.h"

using namespace HostwatchTool;
using ToolTest::linesOf;

namespace {

using Lines = std::vector<std::string>;

// All changes are applied before the tree is returned, so a test can compare the frames it renders
// with the counters it reads from the same tree.
Zel::Ptr<Hostwatch::Status> busyTree(unsigned interfaces = 9) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   SwitchSimulator(status, {interfaces, 6, 10, 3}).applyChanges(5000);
   return status;
}

// A width or height of 0 stands for no limit in that direction.
MirrorView viewOf(std::size_t width, std::size_t height, std::string state = "live from /s") {
   MirrorView view;
   view.width = width;
   view.height = height;
   view.state = std::move(state);
   return view;
}

// Without `widths` each frame picks its column widths afresh; handing the same object to
// successive frames carries the widths from one to the next.
Lines frameLines(Hostwatch::Status const& status, MirrorView const& view,
                 MirrorWidths* widths = nullptr) {
   return linesOf(renderMirrorTable(status, view, widths).text);
}

// The rows under a heading of the screen, up to the next blank line.
Lines section(Lines const& lines, std::string const& heading) {
   Lines out;
   std::size_t i = 0;
   while (i < lines.size() && lines[i].find(heading) == std::string::npos) ++i;
   // The increment steps over the heading itself, so the first row returned is the row of column
   // titles. When the heading is not found, i is already past the last line and the result is
   // empty.
   for (++i; i < lines.size() && !lines[i].empty(); ++i) out.push_back(lines[i]);
   return out;
}

// The numbers in the blank-separated column c, counted from 0, without the title row. A cell that
// does not begin with a number makes stoull() throw, which fails the test.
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

// Wrapping puts line breaks where blanks were, so text stripped of both compares equal wherever it
// was broken.
std::string withoutBlanks(std::string text) {
   std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
   return text;
}

TEST(MirrorTable, EveryFrameFitsItsSizeAndBeginsWithTheWholeState) {
   Zel::Ptr<Hostwatch::Status> const status = busyTree();
   // A state of two lines, with a socket path of 29 characters that has no blank to break at and
   // so must be cut on the screen 10 wide.
   std::string const longState =
       "PUBLISHER GONE: copy is 12 s old (14:03:07); retrying /run/user/1000/hostwatch.sock in "
       "2.0 s\ncannot connect to /run/user/1000/hostwatch.sock: Connection refused";
   struct Size {
      std::size_t width, height;
   };
   for (Size const size : {Size{10, 6}, Size{40, 12}, Size{80, 24}, Size{80, 10}, Size{120, 30},
                           Size{200, 50}, Size{300, 0}, Size{0, 40}, Size{0, 0}}) {
      for (std::string const& state : {std::string("live from /s"), longState}) {
         std::string const label = std::to_string(size.width) + "x" + std::to_string(size.height);
         MirrorFrame const frame =
             renderMirrorTable(*status, viewOf(size.width, size.height, state));
         Lines const lines = linesOf(frame.text);
         if (size.height != 0) {
            EXPECT_LE(lines.size(), size.height) << label;
         }
         for (auto const& line : lines) {
            if (size.width != 0) {
               EXPECT_LE(width(line), size.width) << label << ": " << line;
            }
            // Blanks at the end of a line would be padding without use; the test for an empty line
            // comes first because back() needs a character.
            EXPECT_FALSE(!line.empty() && line.back() == ' ') << label << ": " << line;
         }
         // The state comes first, wrapped at blanks where it is too wide (and a word wider than
         // the screen cut into pieces), and whole where the height holds it.
         std::string const stateText = withoutBlanks(state);
         // Whole lines are gathered until they hold as many characters as the state. If the screen
         // ends sooner, what was seen must be a prefix of the state; if the last line held
         // anything besides the state, seen would be longer than it and the comparison would fail.
         std::string seen;
         for (std::size_t i = 0; i < lines.size() && seen.size() < stateText.size(); ++i) {
            seen += withoutBlanks(lines[i]);
         }
         EXPECT_EQ(stateText.substr(0, seen.size()), seen) << label << "\n" << frame.text;
         // This leaves out 10x6 and 80x10, which are held only to the prefix above.
         if (size.height == 0 || size.height >= 12) {
            EXPECT_EQ(seen, stateText) << label << "\n" << frame.text;
         }
         if (size.height == 0 || size.height >= 24) {
            EXPECT_NE(frame.text.find("\nstatus sw  version "), std::string::npos) << label;
         }
      }
   }
}

// The height goes to the lists in turn, so each shows some rows before any shows many; at
// 80x24 all three show, and a screen of 200x50 puts interfaces and fids side by side and uses
// its height for them.
TEST(MirrorTable, TheListsShareTheHeightAndUseTheRoomThereIs) {
   // Forty interfaces are more than a screen of 24 lines can list, so added height has rows to
   // show.
   Zel::Ptr<Hostwatch::Status> const status = busyTree(40);
   auto rowsOf = [&](Lines const& lines, std::string const& heading) {
      // The title row does not count. The test for an empty section keeps the unsigned subtraction
      // from wrapping round when a list is not on the screen.
      Lines const s = section(lines, heading);
      return s.empty() ? 0 : s.size() - 1;
   };
   // A taller screen shows no fewer lists, and while the lists stay the same, no fewer rows.
   std::size_t lastLists = 0, lastRows = 0;
   for (std::size_t h = 8; h <= 60; ++h) {
      Lines const lines = frameLines(*status, viewOf(80, h));
      std::size_t lists = 0;
      for (char const* heading : {"busiest interfaces", "busiest fids", "newest events"}) {
         lists += rowsOf(lines, heading) > 0;
      }
      std::size_t const rows = rowsOf(lines, "busiest interfaces");
      EXPECT_GE(lists, lastLists) << h;
      // A list that appears at this height may take rows from the interfaces, so their number is
      // compared only between heights that show equally many lists.
      if (lists == lastLists) {
         EXPECT_GE(rows, lastRows) << h;
      }
      lastLists = lists;
      lastRows = rows;
   }
   EXPECT_EQ(lastLists, 3u);
   Lines const small = frameLines(*status, viewOf(80, 24));
   // Exactly 24 lines: the frame has to fill the window, not merely fit into it.
   EXPECT_EQ(small.size(), 24u);
   EXPECT_GE(rowsOf(small, "busiest interfaces"), 1u);
   EXPECT_GE(rowsOf(small, "busiest fids"), 1u);
   EXPECT_GE(rowsOf(small, "newest events"), 1u);

   Lines const large = frameLines(*status, viewOf(200, 50));
   EXPECT_EQ(large.size(), 50u);
   // Side by side means that one line of the screen carries both headings.
   auto const both = std::find_if(large.begin(), large.end(), [](std::string const& l) {
      return l.find("busiest interfaces") != std::string::npos &&
             l.find("busiest fids") != std::string::npos;
   });
   ASSERT_NE(both, large.end()) << "interfaces and fids side by side";
   EXPECT_GT(rowsOf(large, "busiest interfaces"), 3 * rowsOf(small, "busiest interfaces"));
   // Events keep to four rows even here, so the added height goes to the lists above them.
   EXPECT_EQ(rowsOf(large, "newest events"), 4u);
}

TEST(MirrorTable, ShowsTheBusiestChildrenAndTheNewestEvents) {
   Zel::Ptr<Hostwatch::Status> const status = busyTree();
   // With no limit on the height, `busiest` alone decides how many children are listed.
   MirrorView view = viewOf(200, 0, "connected");
   view.busiest = 3;
   Lines const lines = frameLines(*status, view);
   EXPECT_EQ(lines[0], "connected");
   EXPECT_EQ(lines[1].rfind("status sw  version " + std::to_string(status->version()), 0), 0u);

   // The events column is the sum of four counters, so the expected maximum is worked out from the
   // tree itself and not from the rendered text.
   std::uint64_t busiestIntf = 0;
   for (auto it = status->intfStatusIteratorConst(); it; ++it) {
      busiestIntf = std::max(
          busiestIntf, it->addEvents() + it->removeEvents() + it->moveEvents() + it->otherEvents());
   }
   ASSERT_GE(status->intfStatusSize(), 3u);
   ASSERT_GE(status->fdbStatusSize(), 3u);
   Lines const intfs =
       section(lines, "busiest interfaces (3 of " + std::to_string(status->intfStatusSize()) + ")");
   // Four rows are the titles and the three children asked for.
   ASSERT_EQ(intfs.size(), 4u);
   auto const intfEvents = column(intfs, 1);
   EXPECT_EQ(intfEvents[0], busiestIntf);
   // Read backwards the counts must rise, which means they fall from top to bottom; equal
   // neighbours are allowed.
   EXPECT_TRUE(std::is_sorted(intfEvents.rbegin(), intfEvents.rend()));
   Lines const fids =
       section(lines, "busiest fids (3 of " + std::to_string(status->fdbStatusSize()) + ")");
   ASSERT_EQ(fids.size(), 4u);
   auto const fidEvents = column(fids, 1);
   EXPECT_TRUE(std::is_sorted(fidEvents.rbegin(), fidEvents.rend()));

   Lines const events = section(lines, "newest events");
   ASSERT_EQ(events.size(), 5u);
   // The log is shown newest first: with logLast() at 50 the rows would be 50, 49, 48 and 47.
   EXPECT_EQ(column(events, 0),
             (std::vector<std::uint64_t>{status->logLast(), status->logLast() - 1,
                                         status->logLast() - 2, status->logLast() - 3}));
}

TEST(MirrorTable, TiesGoByKeyAndAnEmptyTreeShowsItsHeadings) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   // All three have one event, so only the key can order them. Numbers in names compare as
   // numbers: Ethernet2 and Ethernet3 take the two rows and Ethernet10 drops out, while plain text
   // order would put Ethernet10 first. They are added in neither order, so the order of creation
   // cannot pass for the right one.
   for (char const* name : {"Ethernet3", "Ethernet10", "Ethernet2"}) {
      status->intfStatusIs(Linkos::IntfId(name))->addEventsInc(1);
   }
   MirrorView view = viewOf(80, 0, "");
   view.busiest = 2;
   Lines const lines = frameLines(*status, view);
   EXPECT_EQ(lines[0].rfind("status sw", 0), 0u) << "no state line when there is none";
   Lines const intfs = section(lines, "busiest interfaces (2 of 3)");
   ASSERT_EQ(intfs.size(), 3u);
   // The blank after the name keeps a longer one, such as Ethernet20, from matching.
   EXPECT_EQ(intfs[1].rfind("  Ethernet2 ", 0), 0u) << intfs[1];
   EXPECT_EQ(intfs[2].rfind("  Ethernet3 ", 0), 0u) << intfs[2];
   // An empty list has the single row "none" and no column titles.
   EXPECT_EQ(section(lines, "busiest fids (0 of 0)"), Lines{"  none"});
   EXPECT_EQ(section(lines, "newest events"), Lines{"  none"});
}

// A child that had wide numbers keeps its columns wide after they shrink or it goes, and a
// column of the counters likewise, so the screen does not jump about.
TEST(MirrorTable, ColumnsStayInPlaceFromFrameToFrame) {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   auto big = status->intfStatusIs(Linkos::IntfId("Ethernet1"));
   big->addEventsInc(123456);
   status->learnedDynamicMacsInc(99999);
   status->intfStatusIs(Linkos::IntfId("Ethernet2"))->addEventsInc(7);
   MirrorView const view = viewOf(80, 24);
   // Shared by the next two frames only; `fresh` is rendered without it and serves as the control.
   MirrorWidths widths;
   Lines const before = frameLines(*status, view, &widths);
   // Six digits shrink to one, and Ethernet2 with its 7 events is now the busier, so the rows may
   // change places while the titles must not.
   big->addEventsIs(3);
   status->learnedDynamicMacsIs(1);
   Lines const after = frameLines(*status, view, &widths);
   Lines const fresh = frameLines(*status, view);
   auto header = [](Lines const& lines) { return section(lines, "busiest interfaces").at(0); };
   EXPECT_EQ(header(after), header(before));
   EXPECT_NE(header(fresh), header(before)) << "the test must see columns that would move";
   EXPECT_EQ(after.at(2).find("peerStatic"), before.at(2).find("peerStatic"));
   EXPECT_NE(fresh.at(2).find("peerStatic"), before.at(2).find("peerStatic"));
}

TEST(MirrorTable, TheStateIsWrappedAtBlanksAndMarkedWhenItIsAnAlert) {
   Zel::Ptr<Hostwatch::Status> const status = busyTree();
   MirrorView view = viewOf(30, 24, "PUBLISHER GONE: copy is 3 s old (14:03:07)\nwhy it went");
   view.alert = true;
   MirrorFrame const frame = renderMirrorTable(*status, view);
   Lines const lines = linesOf(frame.text);
   // With "old" the first line would be 31 characters long, one more than the width, so it breaks
   // after 27. The line break within the state is kept as well.
   EXPECT_EQ(lines[0], "PUBLISHER GONE: copy is 3 s");
   EXPECT_EQ(lines[1], "old (14:03:07)");
   EXPECT_EQ(lines[2], "why it went");
   // Counted as shown, after wrapping: the state has two lines, but the first takes two rows.
   EXPECT_EQ(frame.alertLines, 3u);
   view.alert = false;
   EXPECT_EQ(renderMirrorTable(*status, view).alertLines, 0u);
   view.alert = true;
   // The frame for a mirror without any status wraps and marks its state in the same way.
   MirrorFrame const waiting = renderMirrorWaiting(view);
   EXPECT_EQ(waiting.alertLines, 3u);
   EXPECT_TRUE(waiting.text.ends_with("\nno status received yet\n")) << waiting.text;
}

TEST(MirrorTable, OnlyTheChosenChildrenShow) {
   Zel::Ptr<Hostwatch::Status> const status = busyTree();
   MirrorView view = viewOf(120, 40);
   view.selection.interfaces = {"Ethernet2", "Ethernet5"};
   std::string const text = renderMirrorTable(*status, view).text;
   Lines const intfs = section(linesOf(text), "busiest interfaces (2 of 2)");
   ASSERT_EQ(intfs.size(), 3u) << text;
   // Either order will do, since which of the two is busier depends on the simulated changes.
   for (std::size_t i = 1; i < intfs.size(); ++i) {
      EXPECT_TRUE(intfs[i].starts_with("  Ethernet2 ") || intfs[i].starts_with("  Ethernet5 "))
          << intfs[i];
   }
   // Naming interfaces but no fids removes the list of fids, while the events stay.
   EXPECT_EQ(text.find("busiest fids"), std::string::npos) << text;
   EXPECT_NE(text.find("newest events"), std::string::npos) << text;

   // Now no interface is named, fid 2 is, and the third field is set: the status line, the
   // counters and the events must go too, leaving the list of fids.
   view.selection = {{}, {2}, true};
   std::string const fidsOnly = renderMirrorTable(*status, view).text;
   EXPECT_NE(fidsOnly.find("busiest fids (1 of 1)"), std::string::npos) << fidsOnly;
   for (char const* gone : {"status sw", "learnedDynamic", "newest events", "interfaces"}) {
      EXPECT_EQ(fidsOnly.find(gone), std::string::npos) << gone << "\n" << fidsOnly;
   }
}

// Times are local ISO 8601 with microseconds; a screen too narrow for the date keeps the time
// of day, and --utc says so with its Z.
TEST(MirrorTable, EventTimesAreIsoAndDropTheDateOnANarrowScreen) {
   // In a POSIX zone string the sign counts westwards, so -5:30 lies east of UTC and prints as
   // +05:30.
   ToolTest::TimeZoneScope const zone("XYZ-5:30");
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   // 1700000000 is 2023-11-14 22:13:20 UTC, which in this zone is already 03:43:20 on the 15th.
   // The fraction .25 is exact in binary, so the microseconds read 250000 without rounding.
   status->macEventLogIs(
       1, Hostwatch::MacEvent(1700000000.25, 1, Linkos::EthAddr(2, 0, 0, 0, 0, 1),
                              Linkos::IntfId("Ethernet1"), Linkos::IntfId(),
                              Bridging::EntryType::learnedDynamic, Bridging::EntryType::unknown));
   // The log's first and last index both name the one entry stored above.
   status->logFirstIs(1);
   status->logLastIs(1);
   auto eventRow = [&](MirrorView const& view) {
      // Row 0 holds the titles; at() throws when there is no event row, so the test fails instead
      // of reading past the end.
      return section(frameLines(*status, view), "newest events").at(1);
   };
   EXPECT_NE(eventRow(viewOf(200, 40)).find("  2023-11-15T03:43:20.250000+05:30  add "),
             std::string::npos);
   // The two blanks right before the hour show that the date is gone, not just that the time is
   // there.
   EXPECT_NE(eventRow(viewOf(80, 24)).find("  03:43:20.250000  add "), std::string::npos);
   MirrorView utc = viewOf(80, 24);
   utc.zone = TimeZone::utc;
   EXPECT_NE(eventRow(utc).find("  22:13:20.250000Z  add "), std::string::npos);
}

}  // namespace

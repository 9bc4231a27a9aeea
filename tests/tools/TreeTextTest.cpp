// The readable form of a status tree that `show` prints, whole and with children chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TextCell.h"
#include "status/MirrorTable.h"
#include "status/TreeText.h"
#include "tools/TimeZoneScope.h"
#include "tools/ToolRun.h"

using namespace HostwatchTool;
using ToolTest::linesOf;

namespace {

using Bridging::EntryType;
using Lines = std::vector<std::string>;

// Builds the tree that two of the tests render: switch counters, two interfaces, one fid and two
// entries in the switch's own log. The exact numbers matter, because the first test compares the
// whole rendered text with them.
Zel::Ptr<Hostwatch::Status> smallTree() {
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw");
   status->learnedDynamicMacsInc(2);
   status->addEventsInc(3);
   status->removeEventsInc(1);
   status->versionInc(4);
   // Ethernet10 is made before Ethernet2, yet the expected table lists Ethernet2 first. Neither
   // the order of creation nor plain text order, which puts "Ethernet10" before "Ethernet2", would
   // pass.
   auto e10 = status->intfStatusIs(Linkos::IntfId("Ethernet10"));
   e10->addEventsInc(12);
   e10->versionInc(12);
   e10->learnedDynamicMacsInc(1);
   status->intfStatusIs(Linkos::IntfId("Ethernet2"))->addEventsInc(1);
   // In the expected table a child's events cell is the sum of its add, remove, move and other
   // cells: 12 for Ethernet10, 1 for Ethernet2, and 2 here from the two moves alone.
   status->fdbStatusIs(Bridging::Fid(20))->moveEventsInc(2);
   Linkos::EthAddr const a(2, 0, 0, 0, 0, 1);
   // Nothing before and Ethernet2 after is shown as "add"; the next entry swaps both the
   // interfaces and the entry types and is shown as "remove". The fractions .5 and .25 are exact
   // in binary, so the six printed decimals come out as .500000 and .250000 without rounding
   // noise.
   status->macEventLogIs(
       3, Hostwatch::MacEvent(1700000000.5, 20, a, Linkos::IntfId("Ethernet2"), Linkos::IntfId(),
                              EntryType::learnedDynamic, EntryType::unknown));
   status->macEventLogIs(
       4, Hostwatch::MacEvent(1700000001.25, 20, a, Linkos::IntfId(), Linkos::IntfId("Ethernet2"),
                              EntryType::unknown, EntryType::learnedDynamic));
   // The two ends of the log must match the keys 3 and 4 used above; the heading of the events
   // section prints them.
   status->logFirstIs(3);
   status->logLastIs(4);
   return status;
}

// Compares the complete text, so a change of spacing, order or wording anywhere in the form fails
// here. It also pins that counters at zero are still listed and that a single fid is counted as "1
// fid".
TEST(TreeText, ShowsCountersChildrenByKeyAndTheLogOldestFirst) {
   // The log's times are printed in local time with their offset, so the zone is fixed to get
   // "+00:00". The object needs a name: an unnamed temporary would be gone before the tree is
   // rendered.
   ToolTest::TimeZoneScope const utc("UTC0");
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
             "  interface   events  addresses  add  remove  move  other\n"
             "  Ethernet2        1          0    1       0     0      0\n"
             "  Ethernet10      12          1   12       0     0      0\n"
             "\n"
             "fids\n"
             "  fid  events  addresses  add  remove  move  other\n"
             "  20        2          0    0       0     2      0\n"
             "\n"
             "events (logFirst 3, logLast 4, at most 4 kept)\n"
             "  seq  time                              kind    fid  address            interface  "
             "from       etype           was\n"
             "    3  2023-11-14T22:13:20.500000+00:00  add      20  02:00:00:00:00:01  Ethernet2  "
             "-          learnedDynamic  unknown\n"
             "    4  2023-11-14T22:13:21.250000+00:00  remove   20  02:00:00:00:00:01  -          "
             "Ethernet2  unknown         learnedDynamic\n");
}

// --intf and --fid keep the children they name, each with its own log, and leave out a kind
// that none of them names; --children-only leaves out the switch.
TEST(TreeText, ChosenChildrenComeWithTheirLogsAndTheSwitchCanBeLeftOut) {
   ToolTest::TimeZoneScope const utc("UTC0");
   Zel::Ptr<Hostwatch::Status> const status = smallTree();
   auto e10 = status->intfStatus(Linkos::IntfId("Ethernet10"));
   // Gives Ethernet10 a log of its own, numbered apart from the switch's entries 3 and 4, so that
   // the headings checked below can't be mistaken for each other.
   e10->macEventLogIs(9, Hostwatch::MacEvent(1700000002, 20, Linkos::EthAddr(2, 0, 0, 0, 0, 9),
                                             Linkos::IntfId("Ethernet10"), Linkos::IntfId(),
                                             EntryType::learnedDynamic, EntryType::unknown));
   e10->logFirstIs(9);
   e10->logLastIs(9);

   TreeTextOptions options;
   // Ethernet99 is not in the tree. Naming it must neither fail nor add a row, while Ethernet10 is
   // still shown.
   options.selection.interfaces = {"Ethernet10", "Ethernet99"};
   std::string const text = renderTreeText(*status, options);
   // The first line counts the children of the tree, not the chosen ones, so it still says 2
   // interfaces and 1 fid.
   EXPECT_TRUE(text.starts_with("status sw: version 4, 2 interfaces, 1 fid\n")) << text;
   // The blank line at the end of the pattern makes Ethernet10 the last row, and the header
   // directly above makes it the first.
   EXPECT_NE(text.find("\ninterfaces\n  interface   events  addresses  add  remove  move  other\n"
                       "  Ethernet10      12          1   12       0     0      0\n\n"),
             std::string::npos)
       << text;
   // Only the interfaces section is searched for Ethernet2, since the switch's log further down
   // names that interface rightly. `table` is the second line break of the blank line before the
   // heading, so the search for the next blank line doesn't stop at that one.
   std::size_t const table = text.find("\ninterfaces\n");
   EXPECT_EQ(text.substr(table, text.find("\n\n", table) - table).find("Ethernet2"),
             std::string::npos)
       << text;
   EXPECT_EQ(text.find("\nfids\n"), std::string::npos) << text;
   EXPECT_NE(text.find("\nevents (logFirst 3,"), std::string::npos) << text;
   EXPECT_NE(text.find("\nevents of Ethernet10 (logFirst 9, logLast 9, at most 4 kept)\n"),
             std::string::npos)
       << text;

   // Replaces the whole selection: no interfaces, fid 20, and the switch left out.
   options.selection = {{}, {20}, true};
   std::string const fidOnly = renderTreeText(*status, options);
   // With the switch left out, the first section starts the text, with no blank line before it.
   EXPECT_TRUE(fidOnly.starts_with("fids\n  fid  events")) << fidOnly;
   EXPECT_EQ(fidOnly.find("switch-wide"), std::string::npos) << fidOnly;
   EXPECT_EQ(fidOnly.find("\nevents (logFirst"), std::string::npos) << fidOnly;
   // Nothing was written to this fid's log, so its heading shows 0 and 0 and the body is "none".
   // The log is still shown because the fid was named.
   EXPECT_NE(fidOnly.find("\nevents of fid 20 (logFirst 0, logLast 0, at most 4 kept)\n  none\n"),
             std::string::npos)
       << fidOnly;

   // Naming no child at all means every kind is shown, not none: the interfaces section is back
   // although only the switch is left out.
   options.selection = {{}, {}, true};
   EXPECT_TRUE(renderTreeText(*status, options).starts_with("interfaces\n"));
}

// Sections without children keep their headings and say "none", so a reader can tell an empty
// section from one that was left out. "kept)" is the end of the log's heading, which is followed
// by "none" in the same way.
TEST(TreeText, AnEmptyTreeSaysSo) {
   std::string const text = renderTreeText(*Hostwatch::statusFactory(""));
   EXPECT_NE(text.find("\ninterfaces\n  none\n\nfids\n  none\n"), std::string::npos) << text;
   EXPECT_NE(text.find("kept)\n  none\n"), std::string::npos) << text;
}

// A status name comes from a peer; neither form lets it reach the terminal raw.
TEST(TreeText, NamesAreShownSafely) {
   // The name holds an escape character, the start of a terminal control sequence, and 0xff, which
   // is never valid in UTF-8. In the literal, `\x1b` ends at "[" because that is not a hex digit.
   Zel::Ptr<Hostwatch::Status> status = Hostwatch::statusFactory("sw\x1b[2J\xff");
   std::string const text = renderTreeText(*status);
   MirrorView view;
   view.width = 80;
   // The mirror view also shows a text that is not in the tree, so a bell character is put there
   // to check that this path is escaped too.
   view.state = "state\x07";
   std::string const screen = renderMirrorTable(*status, view).text;
   for (std::string const* s : {&text, &screen}) {
      EXPECT_EQ(s->find('\x1b'), std::string::npos);
      EXPECT_EQ(s->find('\x07'), std::string::npos);
      EXPECT_EQ(s->find('\xff'), std::string::npos);
   }
   // Each bad byte becomes a backslash, an x and two hex digits, while the harmless "[2J" after it
   // stays as it is. Zero children take the plural.
   EXPECT_EQ(linesOf(text)[0], "status sw\\x1b[2J\\xff: version 0, 0 interfaces, 0 fids");
}

}  // namespace

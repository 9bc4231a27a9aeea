// The README's code: its model example is this file's code between the markers below, byte for
// byte, so that what the README shows compiles, runs and does what it says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// README: using the model
#include <Hostwatch/Status.h>

// A MAC address moved from Ethernet1 to Ethernet2: the switch and both interfaces count the
// move, and the switch's log keeps the event under the next sequence number.
void recordMove(Hostwatch::Status& sw, Linkos::EthAddr const& address, Zel::Seconds now) {
   Linkos::IntfId const from("Ethernet1"), to("Ethernet2");
   sw.moveEventsInc(1);
   sw.intfStatusIs(from)->moveEventsInc(1);
   sw.intfStatusIs(to)->moveEventsInc(1);
   // The log keeps the newest logMax() events: the oldest makes room for the new one.
   if (sw.macEventLogSize() == sw.logMax()) {
      sw.macEventLogDel(sw.logFirst());
      sw.logFirstIs(sw.logFirst() + 1);
   }
   Zel::U32 const seq = sw.logLast() + 1;
   sw.macEventLogIs(seq, Hostwatch::MacEvent(now, Bridging::Fid(10), address, to, from,
                                             Bridging::EntryType::learnedDynamic,
                                             Bridging::EntryType::learnedDynamic));
   if (sw.logFirst() == 0) sw.logFirstIs(seq);
   sw.logLastIs(seq);
}

Zel::Ptr<Hostwatch::Status> exampleSwitch() {
   Zel::Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("sw");
   sw->learnedDynamicMacsInc(1);
   recordMove(*sw, Linkos::EthAddr(0x02, 0x00, 0x00, 0x00, 0x00, 0x17), 1700000000.25);
   return sw;
}
// README: end

namespace {

std::string between(std::string const& text, std::string const& begin, std::string const& end) {
   auto const from = text.find(begin);
   if (from == std::string::npos) return {};
   auto const to = text.find(end, from + begin.size());
   return to == std::string::npos ? std::string()
                                  : text.substr(from + begin.size(), to - from - begin.size());
}

std::string contents(std::string const& path) {
   std::ifstream in(path, std::ios::binary);
   std::ostringstream s;
   s << in.rdbuf();
   return s.str();
}

TEST(Readme, TheModelExampleIsThisCompiledCode) {
   std::string const readme = contents(HOSTWATCH_SOURCE_DIR "/README.md");
   std::string const shown =
       between(between(readme, "## Using the model\n", "\n## "), "```c++\n", "```\n");
   std::string const compiled =
       between(contents(__FILE__), "// README: using the model\n", "// README: end\n");
   ASSERT_FALSE(compiled.empty());
   EXPECT_EQ(shown, compiled);
}

TEST(Readme, TheModelExampleDoesWhatItSays) {
   Zel::Ptr<Hostwatch::Status> const sw = exampleSwitch();
   EXPECT_EQ(sw->learnedDynamicMacs(), 1u);
   EXPECT_EQ(sw->moveEvents(), 1u);
   EXPECT_EQ(sw->intfStatus(Linkos::IntfId("Ethernet1"))->moveEvents(), 1u);
   EXPECT_EQ(sw->intfStatus(Linkos::IntfId("Ethernet2"))->moveEvents(), 1u);
   EXPECT_EQ(sw->logFirst(), 1u);
   EXPECT_EQ(sw->logLast(), 1u);
   EXPECT_EQ(sw->macEventLog(1).oldIntf(), Linkos::IntfId("Ethernet1"));
   for (int i = 0; i < 9; ++i) recordMove(*sw, Linkos::EthAddr(2, 0, 0, 0, 0, 1), 1700000001 + i);
   EXPECT_EQ(sw->macEventLogSize(), sw->logMax());
   EXPECT_EQ(sw->logFirst(), 7u);
   EXPECT_EQ(sw->logLast(), 10u);
}

}  // namespace

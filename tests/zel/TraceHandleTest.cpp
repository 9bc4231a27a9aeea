/*
 * Checks which trace messages get to the sink, given a handle's own level and the levels set by
 * name. The fixture installs a sink that records each message it is handed, so a test can compare
 * the whole list in order. The sink is shared by the handles, not owned by one.
 */
#include <Zel/TraceHandle.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zel;

namespace {

// Level settings by name last for the process, so each test uses names of its own.
class TraceHandleTest : public ::testing::Test {
protected:
   void SetUp() override {
      TraceHandle::sinkIs([this](TraceHandle const& h, unsigned level, String8 const& msg) {
         seen.push_back(h.name().stdString() + ":" + std::to_string(level) + ":" + msg.stdString());
      });
   }
   // The sink holds a pointer to this fixture, so it has to go before the fixture is destroyed.
   void TearDown() override { TraceHandle::sinkIs(nullptr); }

   std::vector<std::string> seen;
};

TEST_F(TraceHandleTest, MessagesUpToTheHandlesLevelReachTheSink) {
   TraceHandle off("TraceTest::Off", false);
   TraceHandle on("TraceTest::On", true);
   EXPECT_EQ(off.level(), 0u);
   // The flag true starts a handle at level 1, false at 0. A message passes when its level is at
   // most the handle's.
   EXPECT_EQ(on.level(), 1u);
   off.trace(1, "dropped");
   on.trace(1, "kept");
   on.trace(2, "too detailed");
   on.levelIs(3);
   on.trace(3, "now kept");
   on.trace(4, "still too detailed");
   on.levelIs(0);
   on.trace(1, "off again");
   EXPECT_EQ(seen, (std::vector<std::string>{"TraceTest::On:1:kept", "TraceTest::On:3:now kept"}));
}

TEST_F(TraceHandleTest, LevelByNameReachesLiveAndLaterHandlesAndWinsOverTheFlag) {
   TraceHandle live("TraceTest::Named", false);
   TraceHandle other("TraceTest::Other", false);
   TraceHandle::levelIs("TraceTest::Named", 2);
   EXPECT_EQ(live.level(), 2u);
   EXPECT_EQ(other.level(), 0u);
   TraceHandle later("TraceTest::Named", false);
   EXPECT_EQ(later.level(), 2u);
   // No handle has this name yet; the stored 0 must still beat the flag's 1.
   TraceHandle::levelIs("TraceTest::Quiet", 0);
   TraceHandle quiet("TraceTest::Quiet", true);
   EXPECT_EQ(quiet.level(), 0u);
   later.trace(2, "x");
   EXPECT_EQ(seen, (std::vector<std::string>{"TraceTest::Named:2:x"}));
}

TEST_F(TraceHandleTest, WithoutASinkMessagesAreDropped) {
   TraceHandle h("TraceTest::NoSink", true);
   TraceHandle::sinkIs(nullptr);
   h.trace(1, "nobody listens");
   EXPECT_TRUE(seen.empty());
}

}  // namespace

// The first lines of mirror's screen: what a live copy with no publisher says, on a terminal
// and in a log of frames, and how ages read.
#include <gtest/gtest.h>

#include <string>

#include "LiveCopy.h"
#include "MirrorState.h"
#include "tools/ToolProcess.h"

using namespace HostwatchTool;

namespace {

TEST(MirrorState, ACopyWithNoPublisherYetSaysWhereItWaitsAndWhy) {
   ToolTest::SocketDir dir;
   std::string const socket = dir.path("none");
   Zel::ActivityLoop loop;
   LiveCopy live(loop, socket);
   MirrorState const before = mirrorState(live, true, TimeZone::utc);
   EXPECT_EQ(before.text, "waiting for a publisher on " + socket);
   EXPECT_TRUE(before.alert);
   live.poll();
   EXPECT_EQ(live.phase(), LiveCopy::Phase::waiting);
   std::string const waiting = "waiting for a publisher on " + socket +
                               "; trying again in 0.1 s\ncannot connect to " + socket +
                               ": No such file or directory";
   EXPECT_EQ(mirrorState(live, true, TimeZone::utc).text, waiting);
   EXPECT_EQ(live.stateText(), waiting);
}

TEST(MirrorState, AgesReadInWholeSecondsMinutesAndHours) {
   struct Case {
      double seconds;
      char const* text;
   };
   Case const cases[] = {{-1, "0 s"},         {0.9, "0 s"},         {12.7, "12 s"},
                         {59.99, "59 s"},     {60, "1 min 0 s"},    {3599, "59 min 59 s"},
                         {3600, "1 h 0 min"}, {90000, "25 h 0 min"}};
   for (Case const& c : cases) EXPECT_EQ(agoText(c.seconds), c.text) << c.seconds;
}

}  // namespace

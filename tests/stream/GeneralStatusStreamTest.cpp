// A GeneralStatus published on one end of a connection and mirrored on the other.
#include <gtest/gtest.h>

#include "StreamPair.h"

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::MacEvent;
using hwtest::StreamPair;

Zel::Ptr<GeneralStatus> newGeneral(char const* name) {
   return Zel::Ptr<GeneralStatus>(new GeneralStatus(name));
}

TEST(GeneralStatusStream, MountSendsAnnouncementThenFullStateThenInSync) {
   StreamPair pair;
   auto sw = newGeneral("sw");
   sw->learnedDynamicMacsIs(9);
   MacEvent e;
   e.timeIs(1.5);
   sw->macEventLogIs(7, e);
   pair.publisher->demuxer()->mount(sw);
   pair.pump();
   auto copy = pair.copy<GeneralStatus>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(copy->learnedDynamicMacs(), 9u);
   EXPECT_EQ(copy->macEventLog(7), e);
   EXPECT_EQ(pair.subscriber->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
   auto text = pair.wireText();
   ASSERT_FALSE(text.empty());
   EXPECT_EQ(text.front(), "announce(Hostwatch::GeneralStatus)");
   for (auto const& t : text) std::cout << t << "\n";
}

}  // namespace

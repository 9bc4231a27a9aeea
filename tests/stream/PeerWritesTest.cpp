// A subscriber that the publisher lets write: its copy's changes reach the publisher's tree as the
// publisher's own changes would, and so every other subscriber; one that may not write changes
// nothing anywhere. A round trip tells the writer what became of what it sent.
#include <Hostwatch/Status.h>
#include <Zel/NboAttrLogMessages.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "StreamPair.h"
#include "e2e/StatusDump.h"

namespace {

using Hostwatch::MacEvent;
using Hostwatch::Status;
using hwe2e::dumpStatus;
using hwtest::StreamPair;
using Zel::Ptr;

Linkos::IntfId intf(char const* name) { return Linkos::IntfId(Zel::String8(name)); }

// The publisher's tree served on two connections; the first subscriber may write when asked.
struct TwoSubscribers {
   explicit TwoSubscribers(bool firstMayWrite) {
      sw = Hostwatch::statusFactory("sw");
      sw->intfStatusIs(intf("Ethernet1"))->addEventsIs(3);
      sw->macEventLogIs(1, MacEvent(1, Bridging::Fid(2), {}, {}, {}, {}, {}));
      writer.publisher->demuxer()->peerMayWriteIs(firstMayWrite);
      writer.publisher->demuxer()->mount(sw);
      other.publisher->demuxer()->mount(sw);
      pump();
   }
   void pump() {
      for (int i = 0; i < 4; ++i) {
         writer.pump();
         other.pump();
      }
   }
   // The writer's copy of `e`, made writable here as the writing tool does.
   template <class T>
   T* writable(T* e) {
      auto sa = e->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(writer.subscriber->out()));
      EXPECT_TRUE(sa);
      if (sa) sa->convertedToWritable(true);
      return e;
   }
   std::optional<Zel::NboAttrLog::Demuxer::RoundTrip> roundTrip(Zel::U64 token) {
      writer.subscriber->demuxer()->roundTripIs(token);
      pump();
      return writer.subscriber->demuxer()->lastRoundTrip();
   }

   Ptr<Status> sw;
   StreamPair writer, other;
};

TEST(PeerWrites, AWriterChangesThePublishersTreeAndEveryOtherCopy) {
   TwoSubscribers t(true);
   ASSERT_TRUE(t.writer.publisher->demuxer()->peerMayWrite());
   Ptr<Status> copy = t.writer.copy<Status>("sw");
   ASSERT_TRUE(copy);
   t.writable(copy.ptr())->learnedDynamicMacsIs(7);
   t.writable(copy->intfStatus(intf("Ethernet1")).ptr())->addEventsIs(9);
   copy->macEventLogIs(4, MacEvent(4, Bridging::Fid(3), {}, {}, {}, {}, {}));
   copy->macEventLogDel(1);
   auto const answer = t.roundTrip(42);
   ASSERT_TRUE(answer);
   EXPECT_EQ(answer->token, 42u);
   EXPECT_EQ(answer->refusedByPeer, 0u) << t.writer.publisher->demuxer()->lastRefusal();
   EXPECT_EQ(t.sw->learnedDynamicMacs(), 7u);
   EXPECT_EQ(t.sw->intfStatus(intf("Ethernet1"))->addEvents(), 9u);
   EXPECT_EQ(t.sw->macEventLog(4).time(), 4);
   EXPECT_EQ(t.sw->macEventLogSize(), 1u);
   EXPECT_EQ(dumpStatus(*t.other.copy<Status>("sw")), dumpStatus(*t.sw));
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*t.sw));
}

TEST(PeerWrites, APeerThatMayNotWriteChangesNothingAndLearnsSoFromTheRoundTrip) {
   TwoSubscribers t(false);
   std::string const before = dumpStatus(*t.sw);
   auto const first = t.roundTrip(1);
   ASSERT_TRUE(first);
   EXPECT_EQ(first->refusedByPeer, 0u);
   Ptr<Status> copy = t.writer.copy<Status>("sw");
   t.writable(copy.ptr())->learnedDynamicMacsIs(7);
   copy->macEventLogDel(1);
   auto const second = t.roundTrip(2);
   ASSERT_TRUE(second);
   EXPECT_EQ(second->token, 2u);
   EXPECT_EQ(second->refusedByPeer, 2u);
   EXPECT_NE(t.writer.subscriber->demuxer()->lastPeerRefusal().stdString().find(
                 "write-update from readonly proxy: sw"),
             std::string::npos);
   EXPECT_EQ(dumpStatus(*t.sw), before);
   EXPECT_EQ(dumpStatus(*t.other.copy<Status>("sw")), before);
}

}  // namespace

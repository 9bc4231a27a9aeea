// The roots a connection streams, over the life of the directories on both ends: a root taken out
// of the published directory leaves both sides; a copy belongs to the one connection that streams
// it in; a subscriber's word moves nothing of the publisher's, and what it sends that is refused
// is refused out loud, while the publisher serves on.
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "StreamPair.h"
#include "e2e/StatusDump.h"

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::Status;
using hwe2e::dumpStatus;
using hwtest::StreamPair;
using Zel::Ptr;

Ptr<GeneralStatus> general(std::string const& name, Zel::U32 value = 0) {
   Ptr<GeneralStatus> s(new GeneralStatus(Zel::Name(name)));
   s->learnedDynamicMacsIs(value);
   return s;
}

Zel::EntityId idOn(Zel::StreamConnection& c, Ptr<GeneralStatus> const& s) {
   auto sa = s->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(c.out()));
   return sa ? sa->entityId() : Zel::EntityId();
}

TEST(PublishedRoots, ARootTakenOutOfTheDirectoryLeavesBothSides) {
   StreamPair pair;
   auto published = Zel::Dir::dirIs("");
   pair.publisher->demuxer()->publishedDirIs(published);
   std::vector<Ptr<GeneralStatus>> roots;
   for (int i = 0; i < 100; ++i) {
      roots.push_back(general("r" + std::to_string(i), 1));
      published->entryIs(roots.back()->name(), roots.back());
   }
   Ptr<Status> tree = Hostwatch::statusFactory("tree");
   for (int f = 1; f <= 3; ++f) tree->fdbStatusIs(Bridging::Fid(f));
   published->entryIs("tree", tree);
   pair.pump();
   ASSERT_EQ(pair.mounts->entryCount(), 101u);
   ASSERT_EQ(pair.subscriber->demuxer()->reactorCount(), 104u);
   Ptr<GeneralStatus> copyOfTree(pair.copy<Status>("tree"));
   for (auto const& r : roots) published->entryDel(r->name());
   published->entryDel("tree");
   pair.pump();
   // Nothing of them is left on the connection: no adapter, no id, on either side.
   EXPECT_EQ(pair.publisher->demuxer()->reactorCount(), 0u);
   EXPECT_EQ(pair.subscriber->demuxer()->reactorCount(), 0u);
   for (auto const& r : roots) EXPECT_EQ(r->notifieeCount(), 0u) << r->name();
   EXPECT_EQ(tree->fdbStatus(Bridging::Fid(1))->notifieeCount(), 0u);
   EXPECT_EQ(pair.mounts->entryCount(), 0u);
   EXPECT_EQ(copyOfTree->notifieeCount(), 0u);
   // And a change made since goes nowhere.
   (void)pair.wire();
   roots[0]->learnedDynamicMacsIs(7);
   pair.pump();
   EXPECT_TRUE(pair.wire().empty());
   EXPECT_EQ(pair.subscriber->demuxer()->messagesRefused(), 0u)
       << pair.subscriber->demuxer()->lastRefusal();
}

TEST(PublishedRoots, ARootReplacedUnderItsNameIsWithdrawnBeforeTheNewOneIsAnnounced) {
   StreamPair pair;
   auto published = Zel::Dir::dirIs("");
   pair.publisher->demuxer()->publishedDirIs(published);
   published->entryIs("sw", general("sw", 1));
   pair.pump();
   Ptr<Status> next = Hostwatch::statusFactory("sw");
   next->learnedDynamicMacsIs(2);
   published->entryIs("sw", next);
   pair.pump();
   auto const text = pair.wireText();
   auto withdrawal = std::find_if(text.begin(), text.end(),
                                  [](std::string const& m) { return m.starts_with("withdraw("); });
   auto announcement = std::find(text.begin(), text.end(), "announce(Hostwatch::Status)");
   ASSERT_NE(withdrawal, text.end());
   EXPECT_LT(withdrawal, announcement);
   auto copy = pair.copy<Status>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*next));
   EXPECT_EQ(pair.mounts->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
   EXPECT_EQ(pair.subscriber->demuxer()->messagesRefused(), 0u)
       << pair.subscriber->demuxer()->lastRefusal();
}

// Two publishers whose roots have one name, mirrored into one directory: the copy is the first
// one's for as long as its connection lasts, and the second is refused with a reason.
TEST(PublishedRoots, ACopyIsTheConnectionsThatStreamsItIn) {
   auto mounts = Zel::Dir::dirIs("");
   StreamPair a, b;
   a.subscriber->demuxer()->mountDirIs(mounts);
   b.subscriber->demuxer()->mountDirIs(mounts);
   auto first = general("sw", 1);
   auto second = general("sw", 2);
   a.publisher->demuxer()->mount(first);
   a.pump();
   ASSERT_TRUE(mounts->entry("sw"));
   Ptr<GeneralStatus> copy(dynamic_cast<GeneralStatus*>(mounts->entry("sw")->entity()));
   ASSERT_TRUE(copy);
   b.publisher->demuxer()->mount(second);
   b.pump();
   EXPECT_NE(b.subscriber->demuxer()->lastRefusal().stdString().find(
                 "a copy of sw comes from another connection"),
             std::string::npos)
       << b.subscriber->demuxer()->lastRefusal();
   EXPECT_FALSE(b.subscriber->isOpen());
   EXPECT_EQ(mounts->entry("sw")->entity(), copy.ptr());
   EXPECT_EQ(copy->learnedDynamicMacs(), 1u);
   first->learnedDynamicMacsIs(3);
   a.pump();
   b.pump();
   EXPECT_EQ(copy->learnedDynamicMacs(), 3u);
   // The second publisher's going says nothing of the first one's copy.
   b.publisher->close("gone");
   b.pump();
   EXPECT_EQ(mounts->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
   // Once the first connection has gone, the copy is free for the next one to resync.
   a.publisher->close("gone");
   a.pump();
   StreamPair c;
   c.subscriber->demuxer()->mountDirIs(mounts);
   c.publisher->demuxer()->mount(second);
   c.pump();
   EXPECT_EQ(mounts->entry("sw")->entity(), copy.ptr());
   EXPECT_EQ(copy->learnedDynamicMacs(), 2u);
   EXPECT_EQ(mounts->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
}

// A copy published again takes a sync mode from its own subscriber for what that subscriber
// holds, which says nothing of where the copy stands with its source.
TEST(PublishedRoots, ASubscribersSyncModeMovesOnlyThatConnectionsAdapter) {
   StreamPair up;
   up.pubTransport->chunkIs(64);  // the source's state arrives a little at a time
   auto source = Hostwatch::statusFactory("sw");
   for (int f = 1; f <= 50; ++f) source->fdbStatusIs(Bridging::Fid(f))->addEventsIs(1);
   up.publisher->demuxer()->mount(source);
   for (int i = 0; i < 1000 && !up.copy<Status>("sw"); ++i) {
      up.publisher->step();
      up.subscriber->step();
   }
   auto copy = up.copy<Status>("sw");
   ASSERT_TRUE(copy);
   ASSERT_EQ(up.mounts->entry("sw")->syncState(), Zel::Dir::syncStateSyncing);
   auto upSa = copy->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(up.subscriber->out()));
   ASSERT_TRUE(upSa);
   auto const upMode = upSa->syncMode();

   // Published downstream, to a subscriber that is this test, under the same id value as
   // upstream.
   auto [raw, relayEnd] = Zel::MemoryTransport::pairIs(1 << 20);
   auto down = Zel::StreamConnection::connectionIs(std::move(relayEnd),
                                                   Zel::NboAttrLog::Demuxer::roleAccepting);
   down->demuxer()->mount(copy);
   Zel::EntityId const downId = idOn(*down, copy);
   ASSERT_EQ(downId, upSa->entityId());
   std::vector<Zel::U8> bytes = {'Z', 'E', 'L', '\n', 0, 0, 0, 1};
   auto in = Zel::NboAttrLog::Out::outIs();
   StreamPair::inject(in.ptr(), downId, 135, false, 4, [](auto const& o) { o << Zel::U32{1}; });
   auto frame = in->flushableBytes();
   bytes.insert(bytes.end(), frame.begin(), frame.end());
   (void)raw->writeSome(bytes);
   while (down->step()) {
   }
   ASSERT_EQ(down->demuxer()->messagesRead(), 1u);
   EXPECT_EQ(up.mounts->entry("sw")->syncState(), Zel::Dir::syncStateSyncing);
   EXPECT_EQ(upSa->syncMode(), upMode);
   up.pump();
   EXPECT_EQ(up.mounts->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*source));
}

// What a subscriber sends that the publisher refuses is dropped, and the subscriber told why;
// the publisher serves on. Announcements above all: nothing a subscriber says makes entities.
TEST(PublishedRoots, APublisherRefusesASubscribersMessagesOutLoudAndServesOn) {
   StreamPair pair;
   auto sw = general("sw", 1);
   pair.publisher->demuxer()->mount(sw);
   pair.pump();
   auto* out = pair.subscriber->out();
   StreamPair::inject(out, Zel::NboAttrLog::connectionEntityId, 136, true, 0, [](auto const& o) {
      o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionTypeIds);
      o << Zel::TypeId("Hostwatch::GeneralStatus");
      o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionConstructorArgs);
      o << Zel::String8("made");
      o->currentPayloadSectionIs(Zel::NboAttrLog::payloadSectionEntityId);
      o << Zel::EntityId(7);
   });
   StreamPair::inject(out, idOn(*pair.publisher, sw), 258, false, 4,
                      [](auto const& o) { o << Zel::U32{99}; });
   pair.pump();
   auto* publisher = pair.publisher->demuxer();
   EXPECT_EQ(publisher->messagesRefused(), 2u);
   EXPECT_EQ(publisher->reactorCount(), 1u);
   EXPECT_EQ(publisher->mountDir()->entryCount(), 0u);
   EXPECT_TRUE(pair.publisher->isOpen());
   auto* subscriber = pair.subscriber->demuxer();
   EXPECT_EQ(subscriber->peerRefusals(), 2u);
   EXPECT_THAT(subscriber->lastPeerRefusal().stdString(),
               ::testing::HasSubstr("write-update from readonly proxy: sw"));
   EXPECT_EQ(subscriber->messagesRefused(), 0u) << subscriber->lastRefusal();
   sw->learnedDynamicMacsIs(5);
   pair.pump();
   EXPECT_EQ(pair.copy<GeneralStatus>("sw")->learnedDynamicMacs(), 5u);
}

// A message the runtime must send (an announcement) that could never fit the send headroom would
// be lost for good, so such a headroom is refused when the connection is made.
TEST(PublishedRoots, AHeadroomThatCannotHoldTheLargestMessageIsRefused) {
   std::size_t const largest = Zel::NboAttrLog::Demuxer::largestMessage;
   Zel::StreamConnection::Options small;
   small.outHeadroom = largest;
   EXPECT_THROW(Zel::StreamConnection::memoryPairIs({}, small), Zel::RangeException);
   // Just enough: the longest name a root may have is announced, and only then in sync.
   Zel::StreamConnection::Options enough;
   enough.outHeadroom = largest + 4;
   StreamPair pair(enough);
   auto sw = general(std::string(Zel::NboAttrLog::Demuxer::maxRootNameLength, 'n'), 4);
   pair.publisher->demuxer()->mount(sw);
   pair.pump();
   auto text = pair.wireText();
   ASSERT_FALSE(text.empty());
   EXPECT_EQ(text.front(), "announce(Hostwatch::GeneralStatus)");
   EXPECT_EQ(pair.subscriber->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
   // A longer one is refused when it is published.
   EXPECT_THROW(pair.publisher->demuxer()->mount(general(sw->name().stdString() + "n")),
                Zel::RangeException);
}

}  // namespace

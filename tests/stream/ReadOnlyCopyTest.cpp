// A copy is its peer's: nothing in this process writes it but the adapter applying the peer's
// changes. Not the observers that hear of those changes, and not anyone while the connection is
// down and the copy waits to resync.
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Hostwatch/IntfStatus.h>
#include <Hostwatch/Status.h>
#include <gtest/gtest.h>

#include <functional>

#include "StreamPair.h"
#include "e2e/StatusDump.h"

namespace {

using Hostwatch::FdbStatus;
using Hostwatch::GeneralStatus;
using Hostwatch::MacEvent;
using Hostwatch::Status;
using hwe2e::dumpStatus;
using hwtest::StreamPair;
using Zel::Ptr;

MacEvent eventAt(double t) {
   MacEvent e;
   e.timeIs(t);
   return e;
}

// An observer of a copy that writes back to it whenever it hears of a change, and counts the
// writes that were refused.
struct WritingObserver : Status::Notifiee {
   std::function<void(Status&)> onCounter, onMember, onChild;
   void onLearnedDynamicMacs() override { run(onCounter); }
   void onMacEventLog(Zel::U32) override { run(onMember); }
   void onFdbStatus(Bridging::Fid) override { run(onChild); }
   void run(std::function<void(Status&)> const& write) {
      if (!write) return;
      ++heard;
      write(*static_cast<Status*>(notifier().ptr()));
   }
   void onNotificationException(Zel::AttributeId) override { ++refused; }
   int heard = 0;
   int refused = 0;
};

// An observer of one child of a copy that writes its parent when the child leaves.
struct LeavingChildObserver : GeneralStatus::Notifiee {
   void onParent() override {
      ++heard;
      if (parent) parent->learnedDynamicMacsIs(99);
   }
   void onNotificationException(Zel::AttributeId) override { ++refused; }
   Ptr<Status> parent;
   int heard = 0;
   int refused = 0;
};

struct CopiedTree : ::testing::Test {
   void SetUp() override {
      source->learnedDynamicMacsIs(1);
      source->fdbStatusIs(Bridging::Fid(1))->addEventsIs(1);
      pair.publisher->demuxer()->mount(source);
      pair.pump();
      copy = pair.copy<Status>("sw");
      ASSERT_TRUE(copy);
   }
   Ptr<Status> source = Hostwatch::statusFactory("sw");
   StreamPair pair;
   Ptr<Status> copy;
};

TEST_F(CopiedTree, ObserversOfAnInboundChangeSeeTheCopyReadOnly) {
   auto observer = Ptr<WritingObserver>(new WritingObserver);
   observer->onCounter = [](Status& s) { s.learnedDynamicMacsIs(42); };
   observer->onMember = [](Status& s) { s.macEventLogDel(3); };
   observer->onChild = [](Status& s) {
      if (auto child = s.fdbStatus(Bridging::Fid(9))) {
         child->addEventsIs(7);
         s.fdbStatusDel(Bridging::Fid(9));
      }
   };
   observer->notifierIs(copy);
   observer->isRegisteredNotifieeIs(true);
   source->learnedDynamicMacsIs(0);
   source->macEventLogIs(3, eventAt(3));
   source->fdbStatusIs(Bridging::Fid(9));
   pair.pump();
   EXPECT_EQ(observer->heard, 3);
   EXPECT_EQ(observer->refused, 3);
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*source));
   // The child announced under the observer's nose is bound: the peer's later changes apply.
   source->fdbStatus(Bridging::Fid(9))->addEventsIs(5);
   pair.pump();
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*source));
   EXPECT_EQ(pair.subscriber->demuxer()->messagesRefused(), 0u)
       << pair.subscriber->demuxer()->lastRefusal();
}

TEST_F(CopiedTree, AnObserverOfALeavingChildCannotWriteItsParent) {
   auto observer = Ptr<LeavingChildObserver>(new LeavingChildObserver);
   observer->parent = copy;
   observer->notifierIs(copy->fdbStatus(Bridging::Fid(1)));
   observer->isRegisteredNotifieeIs(true);
   source->fdbStatusDel(Bridging::Fid(1));
   pair.pump();
   EXPECT_EQ(observer->heard, 1);
   EXPECT_EQ(observer->refused, 1);
   observer->parent = nullptr;
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*source));
}

// While the link is down the copy waits to resync: it is still the peer's, so a local write
// must neither land in it nor be passed on by a relay as if it were the source's.
TEST_F(CopiedTree, ACopyStaysReadOnlyWhileItsLinkIsDown) {
   StreamPair relay;
   relay.publisher->demuxer()->mount(copy);
   relay.pump();
   auto second = relay.copy<Status>("sw");
   ASSERT_TRUE(second);
   pair.publisher->close("the publisher went");
   pair.pump();
   ASSERT_EQ(pair.mounts->entry("sw")->syncState(), Zel::Dir::syncStateSyncing);
   std::string const before = dumpStatus(*copy);
   auto child = copy->fdbStatus(Bridging::Fid(1));
   ASSERT_TRUE(child);
   std::function<void()> const writes[] = {
       [&] { copy->learnedDynamicMacsIs(5); },
       [&] { copy->macEventLogIs(1, eventAt(1)); },
       [&] { copy->fdbStatusIs(Bridging::Fid(2)); },
       [&] { copy->fdbStatusDel(Bridging::Fid(1)); },
       [&] { child->addEventsInc(1); },
       [&] { child->isNondestructingIs(true); },
   };
   for (auto const& write : writes) EXPECT_THROW(write(), Zel::InternalException);
   relay.pump();
   EXPECT_EQ(dumpStatus(*copy), before);
   EXPECT_EQ(dumpStatus(*second), before);

   // The next connection resyncs it.
   source->learnedDynamicMacsIs(8);
   StreamPair again;
   again.subscriber->demuxer()->mountDirIs(pair.mounts);
   again.publisher->demuxer()->mount(source);
   again.pump();
   relay.pump();
   EXPECT_EQ(pair.copy<Status>("sw"), copy);
   EXPECT_EQ(dumpStatus(*copy), dumpStatus(*source));
   EXPECT_EQ(dumpStatus(*second), dumpStatus(*source));

   // Taken out of its directory, it is nobody's copy any more.
   auto mine = Ptr<Status>(copy);
   again.subscriber->close("done");
   pair.mounts->entryDel("sw");
   mine->learnedDynamicMacsIs(5);
   EXPECT_EQ(mine->learnedDynamicMacs(), 5u);
}

// Answering a query is reading: a copy answers with its current value, and nothing on the way
// counts as a write to it.
TEST_F(CopiedTree, AQueryToACopyIsAnsweredWithItsValue) {
   source->macEventLogIs(4, eventAt(4));
   pair.pump();
   auto* out = pair.publisher->out();
   auto eidOf = [&](Ptr<GeneralStatus> const& s) {
      return s->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(out))->entityId();
   };
   Zel::EntityId const root = eidOf(source);
   std::size_t const before = pair.subscriberWire().size();
   std::string const copied = dumpStatus(*copy);
   constexpr Zel::U32 query = 2;
   StreamPair::inject(
       out, root, 258, false, 4, [](auto const& o) { o << Zel::U32{50}; }, query);
   for (Zel::U32 key : {4u, 5u}) {
      StreamPair::inject(
          out, root, 276, true, 0,
          [&](auto const& o) {
             o << key;
             o << eventAt(9);
          },
          query);
   }
   StreamPair::inject(
       out, root, 387, true, 0, [](auto const& o) { o << Bridging::Fid(1); }, query);
   pair.pump();
   auto* demuxer = pair.subscriber->demuxer();
   EXPECT_EQ(demuxer->messagesRefused(), 0u) << demuxer->lastRefusal();
   EXPECT_EQ(dumpStatus(*copy), copied);
   auto const answers = pair.subscriberWire();
   std::vector<std::string> said;
   for (std::size_t i = before; i < answers.size(); ++i) said.push_back(answers[i].describe());
   ASSERT_EQ(said.size(), 4u);
   EXPECT_EQ(said[0], "258=1");
   EXPECT_EQ(said[1], "276[4]");
   EXPECT_EQ(said[2], "-276[5]");
   EXPECT_EQ(answers[before + 3].attr(), 387);
}

}  // namespace

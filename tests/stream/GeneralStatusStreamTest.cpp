// A status published on one end of an in-memory connection and mirrored on the other: what goes
// on the wire, in which order, and what the copy ends with.
#include <Hostwatch/Introspection.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>
#include <gtest/gtest.h>

#include "StreamPair.h"

namespace {

using Hostwatch::FdbStatus;
using Hostwatch::GeneralStatus;
using Hostwatch::IntfStatus;
using Hostwatch::MacEvent;
using hwtest::Msg;
using hwtest::StreamPair;
using Sa = Hostwatch::GeneralStatus::ZelNboAttrLogSa;
using Strings = std::vector<std::string>;

Zel::Ptr<GeneralStatus> newGeneral(char const* name) {
   return Zel::Ptr<GeneralStatus>(new GeneralStatus(name));
}

MacEvent eventAt(double t, char const* intf = "Ethernet1") {
   MacEvent e;
   e.timeIs(t);
   e.intfIs(Linkos::IntfId(intf));
   e.fidIs(Bridging::Fid(10));
   return e;
}

// The publisher's adapter of `entity` on the pair's connection.
Zel::Ptr<Sa> adapterOf(StreamPair& pair, Zel::Ptr<GeneralStatus> const& entity) {
   return Zel::Ptr<Sa>(dynamic_cast<Sa*>(
       entity->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.publisher->out())).ptr()));
}

// A published, mirrored GeneralStatus with its initial state already across.
struct Mirrored : ::testing::Test {
   void SetUp() override {
      source = newGeneral("sw");
      pair.publisher->demuxer()->mount(source);
      pair.pump();
      copy = pair.copy<GeneralStatus>("sw");
      ASSERT_TRUE(copy);
      (void)pair.wire();
   }
   StreamPair pair;
   Zel::Ptr<GeneralStatus> source;
   Zel::Ptr<GeneralStatus> copy;
};

TEST(GeneralStatusStream, MountSendsAnnouncementThenFullStateInOrderThenInSync) {
   StreamPair pair;
   auto sw = newGeneral("sw");
   sw->learnedDynamicMacsIs(9);
   sw->versionIs(3);
   sw->macEventLogIs(1, eventAt(1));
   sw->macEventLogIs(2, eventAt(2));
   sw->macEventLogIs(3, eventAt(3));
   pair.publisher->demuxer()->mount(sw);
   pair.pump();
   Strings expected = {"announce(Hostwatch::GeneralStatus)", "6=false", "258=9"};
   for (int id = 259; id <= 275; ++id) expected.push_back(std::to_string(id) + "=0");
   // Members in the order of their bit-reversed keys: 2, 1, 3.
   for (auto s : {"begin(276)", "276[2]", "276[1]", "276[3]", "end(276)", "277=0", "278=0", "280=3",
                  "135=1", "135=1"}) {
      expected.push_back(s);
   }
   EXPECT_EQ(pair.wireText(), expected);
   auto copy = pair.copy<GeneralStatus>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(copy->learnedDynamicMacs(), 9u);
   EXPECT_EQ(copy->version(), 3u);
   EXPECT_EQ(copy->macEventLog(2), eventAt(2));
   EXPECT_EQ(copy->macEventLogSize(), 3u);
   EXPECT_EQ(pair.subscriber->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
   EXPECT_EQ(pair.mounts->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
}

TEST_F(Mirrored, EachMessageKindHasItsHeader) {
   source->isNondestructingIs(true);
   source->learnedDynamicMacsIs(9);
   source->moveEventsInc(1);
   source->macEventLogIs(7, eventAt(7));
   source->macEventLogDel(7);
   source->isNondestructingIs(false);
   auto msgs = pair.wire();
   ASSERT_EQ(msgs.size(), 6u);
   Zel::U64 const eid = adapterOf(pair, source)->entityId().value();
   struct Expected {
      Zel::AttributeId attr;
      bool variableLength;
      Zel::U32 payloadLength;
   } const expected[] = {{6, false, 1},  {258, false, 4}, {274, false, 8},
                         {276, true, 0}, {-276, true, 0}, {6, false, 1}};
   for (std::size_t i = 0; i < msgs.size(); ++i) {
      SCOPED_TRACE(msgs[i].describe());
      EXPECT_EQ(msgs[i].eid(), eid);
      EXPECT_EQ(msgs[i].attr(), expected[i].attr);
      EXPECT_EQ(msgs[i].h.variableLength, expected[i].variableLength);
      EXPECT_EQ(msgs[i].h.payloadLength, expected[i].payloadLength);
      EXPECT_EQ(msgs[i].h.auxCode, 0u);
      EXPECT_FALSE(msgs[i].h.auxFlag);
   }
   EXPECT_TRUE(msgs[0].boolean());
   EXPECT_EQ(msgs[1].u32(), 9u);
   EXPECT_EQ(msgs[2].u64(), 1u);
   EXPECT_EQ(msgs[3].memberKey(), 7u);
   EXPECT_EQ(msgs[3].memberEvent(), eventAt(7));
   EXPECT_EQ(msgs[4].payload.size(), 4u);  // the key alone
   EXPECT_EQ(msgs[4].memberKey(), 7u);
   pair.pump();
   EXPECT_EQ(copy->learnedDynamicMacs(), 9u);
   EXPECT_EQ(copy->moveEvents(), 1u);
   EXPECT_EQ(copy->macEventLogSize(), 0u);
}

TEST(GeneralStatusStream, AnnouncementOfEachTypeNamesItsTypesAndConstructorArgument) {
   struct Case {
      Zel::Ptr<GeneralStatus> entity;
      Strings types;
      char const* mountedAs;
   };
   Case const cases[] = {
       {newGeneral("sw"), {"Hostwatch::GeneralStatus"}, "sw"},
       {Zel::Ptr<GeneralStatus>(new FdbStatus(Bridging::Fid(10))),
        {"Hostwatch::FdbStatus", "Hostwatch::GeneralStatus"},
        "10"},
       {Hostwatch::intfStatusFactory(Linkos::IntfId("Ethernet1")),
        {"Hostwatch::IntfStatus", "Hostwatch::GeneralStatus"},
        "Ethernet1"},
   };
   for (Case const& c : cases) {
      SCOPED_TRACE(c.mountedAs);
      StreamPair pair;
      c.entity->learnedSecureMacsIs(4);
      pair.publisher->demuxer()->mount(c.entity);
      pair.pump();
      auto msgs = pair.wire();
      ASSERT_FALSE(msgs.empty());
      Msg const& a = msgs.front();
      EXPECT_EQ(a.eid(), 1u);
      EXPECT_EQ(a.attr(), 136);
      EXPECT_TRUE(a.h.variableLength);
      EXPECT_EQ(a.announcedTypes(), c.types);
      EXPECT_EQ(a.announcedEntityId(), adapterOf(pair, c.entity)->entityId().value());
      auto copy = pair.copy<GeneralStatus>(c.mountedAs);
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->fwkType(), c.entity->fwkType());
      EXPECT_EQ(copy->keyString(), c.entity->keyString());
      EXPECT_EQ(copy->learnedSecureMacs(), 4u);
   }
}

TEST_F(Mirrored, ScheduledModeCoalescesDeferredChangesIntoTheValueAtSendingTime) {
   auto sa = adapterOf(pair, source);
   sa->zelFlagIs(Sa::usesScheduledFlowOutBit, true);
   // With room and no deferral, a change still goes at once.
   source->learnedDynamicMacsIs(3);
   EXPECT_EQ(pair.wireText(), Strings{"258=3"});
   sa->zelFlagIs(Sa::deferFlowOutBit, true);
   source->learnedDynamicMacsIs(5);
   source->learnedDynamicMacsIs(7);
   source->logLastIs(2);
   EXPECT_TRUE(pair.wireText().empty());
   ASSERT_TRUE(sa->flowOut());
   EXPECT_TRUE(sa->flowOut()->zelIsDirty(0, 1));
   pair.pump();
   EXPECT_EQ(pair.wireText(), (Strings{"258=7", "278=2"}));
   EXPECT_EQ(copy->learnedDynamicMacs(), 7u);
   EXPECT_FALSE(sa->flowOut());  // done with, once everything went
}

TEST_F(Mirrored, DeferredMemberChangeResendsTheWholeLogInsideATransaction) {
   source->macEventLogIs(1, eventAt(1));
   source->macEventLogIs(2, eventAt(2));
   pair.pump();
   (void)pair.wire();
   auto sa = adapterOf(pair, source);
   sa->zelFlagIs(Sa::usesScheduledFlowOutBit, true);
   sa->zelFlagIs(Sa::deferFlowOutBit, true);
   source->macEventLogIs(3, eventAt(3));
   source->macEventLogDel(1);
   pair.pump();
   EXPECT_EQ(pair.wireText(), (Strings{"begin(276)", "276[2]", "276[3]", "end(276)"}));
   EXPECT_EQ(copy->macEventLogSize(), 2u);
   EXPECT_EQ(copy->macEventLog(1), MacEvent());
   EXPECT_EQ(copy->macEventLog(3), eventAt(3));
}

TEST(GeneralStatusStream, AFullOutputDefersAndTheValueGoesOnceThereIsRoom) {
   Zel::StreamConnection::Options pub;
   pub.outCapacity = 512;
   StreamPair pair(pub, {}, 1024);
   auto sw = newGeneral("sw");
   pair.publisher->demuxer()->mount(sw);
   pair.pump();
   (void)pair.wire();
   pair.subTransport->pausedIs(true);
   // Fill the publisher's output until a change no longer fits.
   auto sa = adapterOf(pair, sw);
   Zel::U32 n = 0;
   while (pair.publisher->out()->hasSufficientBuffer()) {
      sw->learnedDynamicMacsIs(++n);
      pair.publisher->step();
   }
   sw->configuredStaticMacsIs(1);
   sw->configuredStaticMacsIs(2);
   ASSERT_TRUE(sa->flowOut());
   EXPECT_TRUE(sa->flowOut()->zelIsDirty(0, 5));
   pair.subTransport->pausedIs(false);
   pair.pump();
   auto text = pair.wireText();
   EXPECT_EQ(std::count(text.begin(), text.end(), "262=2"), 1);
   EXPECT_EQ(std::count(text.begin(), text.end(), "262=1"), 0);
   EXPECT_EQ(pair.copy<GeneralStatus>("sw")->configuredStaticMacs(), 2u);
   EXPECT_EQ(pair.copy<GeneralStatus>("sw")->learnedDynamicMacs(), n);
}

// A full state through an output that holds one message at a time: the flow-out stops after
// every attribute and every member, and each resumption goes on where the last one stopped.
TEST(GeneralStatusStream, FullStateStoppedAtEveryPositionResumesWithoutLossOrSecondBegin) {
   for (bool scheduled : {false, true}) {
      SCOPED_TRACE(scheduled ? "scheduled" : "immediate");
      Zel::StreamConnection::Options pub;
      pub.outCapacity = 1;
      pub.demuxer.scheduledFlowOut = scheduled;
      StreamPair pair(pub);
      auto sw = newGeneral("sw");
      for (Zel::U32 k = 0; k < 6; ++k) sw->macEventLogIs(k, eventAt(k));
      sw->versionIs(8);
      pair.publisher->demuxer()->mount(sw);
      int const rounds = pair.pump();
      auto text = pair.wireText();
      EXPECT_GT(rounds, 10);
      EXPECT_EQ(std::count(text.begin(), text.end(), "begin(276)"), 1);
      EXPECT_EQ(std::count(text.begin(), text.end(), "end(276)"), 1);
      for (Zel::U32 k = 0; k < 6; ++k) {
         EXPECT_EQ(std::count(text.begin(), text.end(), "276[" + std::to_string(k) + "]"), 1);
      }
      EXPECT_EQ(std::count(text.begin(), text.end(), "280=8"), 1);
      auto copy = pair.copy<GeneralStatus>("sw");
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->macEventLogSize(), 6u);
      EXPECT_EQ(copy->version(), 8u);
   }
}

// A flow-out resumed in the middle of its order, with a change waiting behind the point it resumed
// at: the change must still go once the rest is sent.
TEST(GeneralStatusStream, AChangeBehindWhereAFlowOutResumedStillGoes) {
   Zel::StreamConnection::Options pub;
   pub.outCapacity = 1;
   pub.demuxer.scheduledFlowOut = true;
   pub.demuxer.deferFlowOut = true;
   StreamPair pair(pub);
   auto sw = newGeneral("sw");
   pair.publisher->demuxer()->mount(sw);
   pair.pump();
   (void)pair.wire();
   sw->learnedDynamicMacsIs(1);
   sw->logLastIs(5);
   pair.publisher->runFlowOuts();  // one message: it stops after 258, to resume at 259
   pair.publisher->flush();
   sw->learnedDynamicMacsIs(2);  // behind the point it resumes at
   pair.pump();
   EXPECT_EQ(pair.wireText(), (Strings{"258=1", "278=5", "258=2"}));
   EXPECT_EQ(pair.copy<GeneralStatus>("sw")->learnedDynamicMacs(), 2u);
}

// The log changes while its resend is stopped at a bookmark: members on both sides of the
// bookmark change, and one already sent is deleted. The copy must end equal.
TEST(GeneralStatusStream, ChangesOnBothSidesOfTheBookmarkEndEqual) {
   Zel::StreamConnection::Options pub;
   pub.outCapacity = 1;
   pub.demuxer.scheduledFlowOut = true;
   pub.demuxer.deferFlowOut = true;
   StreamPair pair(pub);
   auto sw = newGeneral("sw");
   for (Zel::U32 k = 0; k < 16; ++k) sw->macEventLogIs(k, eventAt(k));
   pair.publisher->demuxer()->mount(sw);
   // Run until the walk has sent some members.
   auto sa = adapterOf(pair, sw);
   for (int sent = 0; sent < 4;) {
      pair.publisher->step();
      pair.subscriber->step();
      for (auto const& t : pair.wireText()) sent += t.starts_with("276[");
   }
   ASSERT_TRUE(sa->flowOut());
   ASSERT_EQ(sa->flowOut()->bookmarkWalk(), 276);
   sw->macEventLogDel(0);                // visited first: already sent
   sw->macEventLogIs(15, eventAt(115));  // visited last: not sent yet
   sw->macEventLogIs(8, eventAt(108));   // visited second
   sw->macEventLogIs(99, eventAt(99));   // new
   pair.pump();
   auto copy = pair.copy<GeneralStatus>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(copy->macEventLogSize(), sw->macEventLogSize());
   for (auto it = sw->macEventLogIteratorConst(); !it.done(); ++it) {
      EXPECT_EQ(copy->macEventLog(it.key()), it.value()) << it.key();
   }
   EXPECT_EQ(copy->macEventLog(0), MacEvent());
}

// The receiving side of a resend, driven by frames of our own: begin, members 1 and 3, end.
TEST_F(Mirrored, ReceiverSweepKeepsExactlyTheResentMembersAndSendsNothingBack) {
   for (Zel::U32 k : {1u, 2u, 3u}) source->macEventLogIs(k, eventAt(k));
   pair.pump();
   ASSERT_EQ(copy->macEventLogSize(), 3u);
   auto* out = pair.publisher->out();
   Zel::EntityId const eid = adapterOf(pair, source)->entityId();
   auto member = [&](Zel::U32 k) {
      StreamPair::inject(out, eid, 276, true, 0, [&](Zel::Ptr<Zel::NboAttrLog::Out> const& o) {
         o << k;
         o << eventAt(k);
      });
   };
   std::size_t const subBefore = pair.subscriberWire().size();
   StreamPair::injectMarker(out, eid, 276, 0);
   member(1);
   member(3);
   pair.pump();
   EXPECT_EQ(copy->macEventLogSize(), 3u);  // nothing goes before the end
   StreamPair::injectMarker(out, eid, 276, 2);
   pair.pump();
   EXPECT_EQ(copy->macEventLogSize(), 2u);
   EXPECT_EQ(copy->macEventLog(2), MacEvent());
   EXPECT_EQ(copy->macEventLog(3), eventAt(3));
   EXPECT_EQ(source->macEventLogSize(), 3u);
   EXPECT_EQ(pair.subscriberWire().size(), subBefore);
   EXPECT_EQ(pair.subscriber->demuxer()->flowInCount(), 0u);
}

// A notifiee of the copy that removes a resent member while it is told of it: the sweep must not
// take the member after it for the resent one and keep it.
// A notifiee of the copy may not remove what the peer resent: the copy keeps it, and the sweep
// still drops exactly what was not resent.
TEST_F(Mirrored, AResentMemberThatANotifieeTriesToRemoveStaysAndSparesNoOtherMember) {
   struct Remover : GeneralStatus::Notifiee {
      void onMacEventLog(Zel::U32 key) override {
         if (key == 2) notifier()->macEventLogDel(2);
      }
      void onNotificationException(Zel::AttributeId) override { ++refused; }
      int refused = 0;
   };
   for (Zel::U32 k : {1u, 2u, 3u}) source->macEventLogIs(k, eventAt(k));
   pair.pump();
   ASSERT_EQ(copy->macEventLogSize(), 3u);
   Zel::Ptr<Remover> remover(new Remover);
   remover->notifierIs(copy);
   remover->isRegisteredNotifieeIs(true);
   auto* out = pair.publisher->out();
   Zel::EntityId const eid = adapterOf(pair, source)->entityId();
   StreamPair::injectMarker(out, eid, 276, 0);
   StreamPair::inject(out, eid, 276, true, 0, [&](Zel::Ptr<Zel::NboAttrLog::Out> const& o) {
      o << Zel::U32{2};
      o << eventAt(20);  // a new value, so that the copy's notifiees hear of it
   });
   StreamPair::injectMarker(out, eid, 276, 2);
   pair.pump();
   EXPECT_EQ(remover->refused, 1);
   ASSERT_EQ(copy->macEventLogSize(), 1u);  // 1 and 3 were not resent
   EXPECT_EQ(copy->macEventLog(2), eventAt(20));
}

TEST_F(Mirrored, AnEndWithoutItsBeginOrAfterAnAbortDeletesNothing) {
   for (Zel::U32 k : {1u, 2u, 3u}) source->macEventLogIs(k, eventAt(k));
   pair.pump();
   auto* out = pair.publisher->out();
   Zel::EntityId const eid = adapterOf(pair, source)->entityId();
   StreamPair::injectMarker(out, eid, 276, 2);
   pair.pump();
   EXPECT_EQ(copy->macEventLogSize(), 3u);
   StreamPair::injectMarker(out, eid, 276, 0);
   StreamPair::injectMarker(out, eid, 276, 1);
   StreamPair::injectMarker(out, eid, 276, 2);
   pair.pump();
   EXPECT_EQ(copy->macEventLogSize(), 3u);
   // A connection that goes in the middle of a transaction leaves every member too.
   StreamPair::injectMarker(out, eid, 276, 0);
   pair.pump();
   pair.publisher->close("gone");
   pair.pump();
   EXPECT_EQ(copy->macEventLogSize(), 3u);
   for (auto it = copy->macEventLogIterator(); !it.done(); ++it) {
      EXPECT_FALSE(it.member()->zelMarkedForDeletion()) << it.key();
   }
}

TEST_F(Mirrored, ACopyRefusesLocalWritesBeforeAnythingChanges) {
   source->learnedDynamicMacsIs(4);
   pair.pump();
   std::size_t const subBefore = pair.subscriberWire().size();
   try {
      copy->learnedDynamicMacsIs(5);
      FAIL() << "a local write on a copy was taken";
   } catch (Zel::InternalException const& e) {
      EXPECT_EQ(e.message(), "write to readonly proxy: sw learnedDynamicMacs");
   }
   EXPECT_THROW(copy->macEventLogIs(1, eventAt(1)), Zel::InternalException);
   EXPECT_EQ(copy->learnedDynamicMacs(), 4u);
   EXPECT_EQ(copy->macEventLogSize(), 0u);
   pair.pump();
   EXPECT_EQ(pair.subscriberWire().size(), subBefore);
   EXPECT_EQ(source->learnedDynamicMacs(), 4u);
}

TEST_F(Mirrored, ASubscribersWriteUpdateIsRefusedWithTheEntitysName) {
   source->learnedDynamicMacsIs(4);
   pair.pump();
   Zel::EntityId const eid = adapterOf(pair, source)->entityId();
   auto* demuxer = pair.publisher->demuxer();
   Zel::U64 const refusedBefore = demuxer->messagesRefused();
   StreamPair::inject(pair.subscriber->out(), eid, 258, false, 4,
                      [](Zel::Ptr<Zel::NboAttrLog::Out> const& o) { o << Zel::U32{99}; });
   // Nor may it drop the publisher's members with a transaction of its own.
   source->macEventLogIs(1, eventAt(1));
   StreamPair::injectMarker(pair.subscriber->out(), eid, 276, 0);
   StreamPair::injectMarker(pair.subscriber->out(), eid, 276, 2);
   pair.pump();
   EXPECT_EQ(source->learnedDynamicMacs(), 4u);
   EXPECT_EQ(source->macEventLogSize(), 1u);
   EXPECT_EQ(demuxer->messagesRefused(), refusedBefore + 3);
   EXPECT_NE(demuxer->lastRefusal().stdString().find("readonly peer"), std::string::npos)
       << demuxer->lastRefusal();
}

TEST_F(Mirrored, AnInboundChangeIsNotSentBackButOtherAdaptersSendItOn) {
   // The copy publishes again, on a second connection.
   StreamPair relay;
   relay.publisher->demuxer()->mount(copy);
   relay.pump();
   auto second = relay.copy<GeneralStatus>("sw");
   ASSERT_TRUE(second);
   (void)relay.wire();
   std::size_t const upBefore = pair.subscriberWire().size();
   source->learnedDynamicMacsIs(6);
   source->macEventLogIs(5, eventAt(5));
   source->macEventLogDel(5);
   source->macEventLogIs(6, eventAt(6));
   for (int i = 0; i < 4; ++i) {
      pair.pump();
      relay.pump();
   }
   EXPECT_EQ(pair.subscriberWire().size(), upBefore);  // nothing back upstream
   EXPECT_EQ(relay.wireText(), (Strings{"258=6", "276[5]", "-276[5]", "276[6]"}));
   EXPECT_EQ(second->learnedDynamicMacs(), 6u);
   EXPECT_EQ(second->macEventLog(6), eventAt(6));
   EXPECT_TRUE(relay.subscriberWire().size() <= 1);  // the second copy sends nothing either
}

// A resend given up in the middle (the adapter is disabled) owes the peer an abort, so that the
// peer keeps what it has; a later resend is a transaction of its own.
TEST(GeneralStatusStream, AWalkGivenUpOwesThePeerAnAbort) {
   Zel::StreamConnection::Options pub;
   pub.outCapacity = 1;
   StreamPair pair(pub);
   auto sw = newGeneral("sw");
   for (Zel::U32 k = 0; k < 8; ++k) sw->macEventLogIs(k, eventAt(k));
   pair.publisher->demuxer()->mount(sw);
   auto sa = adapterOf(pair, sw);
   for (int i = 0; i < 1000 && !(sa->flowOut() && sa->flowOut()->bookmarkWalk() == 276); ++i) {
      pair.publisher->step();
      pair.subscriber->step();
   }
   ASSERT_TRUE(sa->flowOut() && sa->flowOut()->bookmarkWalk() == 276);
   sa->zelFlagIs(Sa::streamDisabledBit, true);
   pair.pump();
   auto text = pair.wireText();
   EXPECT_EQ(std::count(text.begin(), text.end(), "abort(276)"), 1);
   EXPECT_EQ(std::count(text.begin(), text.end(), "end(276)"), 0);
   auto copy = pair.copy<GeneralStatus>("sw");
   ASSERT_TRUE(copy);
   for (auto it = copy->macEventLogIterator(); !it.done(); ++it) {
      EXPECT_FALSE(it.member()->zelMarkedForDeletion()) << it.key();
   }
   sa->zelFlagIs(Sa::streamDisabledBit, false);
   sa->doThis();
   pair.pump();
   text = pair.wireText();
   EXPECT_EQ(std::count(text.begin(), text.end(), "begin(276)"), 1);
   EXPECT_EQ(std::count(text.begin(), text.end(), "end(276)"), 1);
   EXPECT_EQ(copy->macEventLogSize(), 8u);
}

}  // namespace

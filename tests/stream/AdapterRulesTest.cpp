// The rules of attaching, finding, reconfiguring and retiring a status's stream adapters.
#include <Hostwatch/GeneralStatusStreamAdapter.h>
#include <Zel/NboAttrLogOut.h>
#include <gtest/gtest.h>

#include "StreamPair.h"

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::MacEvent;
using hwtest::StreamPair;
using Sa = GeneralStatus::ZelNboAttrLogSa;
using Bits = Zel::PtrInterface::NotifieeConst::Zel_BitSet;

// Pins down how a status and its stream adapters behave, by calling the adapter interface directly
// and reading the messages that reach the wire. The fixture mounts one status on a publisher,
// pumps the pair and drains what mounting wrote, so a test sees only messages it caused itself.
// Tests then change the status or call the adapter, and compare the decoded text, where "258=2" is
// attribute 258 set to 2 and "-276[4]" the deletion of member 4. The last two tests build their
// own pair, since they need an adapter made in another way.
struct Attached : ::testing::Test {
   void SetUp() override {
      pair.publisher->demuxer()->mount(sw);
      pair.pump();
      (void)pair.wire();
      // Mounting has already attached an adapter, so this only looks it up. A null cast fails the
      // assertion, and the test body is then skipped.
      sa = Zel::Ptr<Sa>(dynamic_cast<Sa*>(sw->zelNboAttrLogSa(out()).ptr()));
      ASSERT_TRUE(sa);
   }
   Zel::Ptr<Zel::NboAttrLog::Out const> out() const {
      return Zel::Ptr<Zel::NboAttrLog::Out const>(pair.publisher->out());
   }
   // Declared first, so destroyed last: the adapter and the status go while the connection still
   // exists.
   StreamPair pair;
   Zel::Ptr<GeneralStatus> sw{new GeneralStatus("sw")};
   Zel::Ptr<Sa> sa;
};

TEST_F(Attached, ACallersFlagsChangeOnlyWhatACallerMaySet) {
   // The notification bits are masked out because a caller may change those, streamDisabledBit
   // among them; what is left must come through the call unchanged.
   Zel::U32 const own =
       sa->zelFlags().value() & ~Zel::PtrInterface::NotifieeConst::notificationBitMask();
   // Bits 4 and 5 (isActive, stale) and 22 are the adapter's state, whatever the caller says.
   Bits const asked((1u << Sa::streamDisabledBit) | (1u << Sa::isActiveBit) | (1u << Sa::staleBit) |
                    (1u << Sa::handlingScheduledFlowOutBit) | (1u << Sa::usesScheduledFlowOutBit));
   auto again = sw->zelNboAttrLogSaIs(
       asked, 1, Zel::Ptr<Zel::NboAttrLog::Out>(pair.publisher->out()), nullptr);
   EXPECT_EQ(again, sa);  // the same adapter, reconfigured
   EXPECT_TRUE(sa->zelFlag(Sa::streamDisabledBit));
   EXPECT_FALSE(sa->zelFlag(Sa::isActiveBit));
   EXPECT_FALSE(sa->zelFlag(Sa::staleBit));
   EXPECT_FALSE(sa->zelFlag(Sa::handlingScheduledFlowOutBit));
   EXPECT_EQ(sa->zelFlags().value() & ~Zel::PtrInterface::NotifieeConst::notificationBitMask(),
             own);
   // The disabled stream stays attached but writes nothing for a change.
   sw->learnedDynamicMacsIs(1);
   EXPECT_TRUE(pair.wire().empty());
   EXPECT_THROW(sw->zelNboAttrLogSaIs(Bits(), 1, nullptr, nullptr), Zel::RangeException);
}

TEST_F(Attached, AZombieRoundTripLeavesTheAdapterHearingChanges) {
   sa->zelDoZombieReactors(true);
   sw->learnedDynamicMacsIs(1);
   EXPECT_TRUE(pair.wireText().empty());
   sa->zelDoZombieReactors(true);  // again: nothing
   // Zombie calls are not counted: one false undoes two trues. The change to 1 made meanwhile is
   // not sent afterwards; only the later 2 is.
   sa->zelDoZombieReactors(false);
   sw->learnedDynamicMacsIs(2);
   EXPECT_EQ(pair.wireText(), std::vector<std::string>{"258=2"});
}

TEST_F(Attached, AnAdapterIsFoundByItsOwnOutputAmongSeveral) {
   StreamPair second;
   second.publisher->demuxer()->mount(sw);
   second.pump();
   auto other = sw->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(second.publisher->out()));
   ASSERT_TRUE(other);
   EXPECT_NE(other, sa);
   EXPECT_EQ(sw->zelNboAttrLogSa(out()), sa);
   // Each output has its one adapter: a change goes once on each.
   (void)second.wire();
   sw->learnedDynamicMacsIs(3);
   EXPECT_EQ(pair.wireText(), std::vector<std::string>{"258=3"});
   EXPECT_EQ(second.wireText(), std::vector<std::string>{"258=3"});
}

TEST_F(Attached, AnOutputWithoutADemuxerFindsNothingToDetach) {
   auto bare = Zel::NboAttrLog::Out::outIs();
   // The lookup yields null for an output that has no demuxer, and the adapter on the real output
   // stays attached.
   EXPECT_FALSE(sw->zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const>(bare.ptr())));
   EXPECT_EQ(sw->zelNboAttrLogSa(out()), sa);
   auto detached = sw->zelNboAttrLogSaDel(out());
   EXPECT_EQ(detached, sa);
   // The fixture still holds the detached adapter, so its id can be read to show that the demuxer
   // has dropped it.
   EXPECT_FALSE(pair.publisher->demuxer()->reactor(sa->entityId()));
}

TEST_F(Attached, ADefaultEventIsAMemberNotADeletion) {
   // Both steps appear on the wire in order; the set is not folded into the deletion that follows
   // it.
   sw->macEventLogIs(4, MacEvent());
   sw->macEventLogDel(4);
   EXPECT_EQ(pair.wireText(), (std::vector<std::string>{"276[4]", "-276[4]"}));
}

TEST_F(Attached, RuntimeNotificationMapsIdsToHandlersAndIgnoresTheRest) {
   Zel::U32 key = 9;
   sw->macEventLogIs(9, MacEvent());
   (void)pair.wire();
   for (Zel::AttributeId id : {279, 5, 7, 0}) sa->doNotification(id, &key);
   sa->doNotification(276, nullptr);  // a collection id without its key
   EXPECT_TRUE(pair.wireText().empty());
   // The sign of the id does not decide what is sent. Member 9 still exists, so even -276 writes
   // it as present, "276[9]".
   sa->doNotification(-276, &key);
   sa->doNotification(258, nullptr);
   EXPECT_EQ(pair.wireText(), (std::vector<std::string>{"276[9]", "258=0"}));
}

TEST_F(Attached, AFlowOutFromAStartAttributeMarksThatAttributeOnward) {
   auto f = Zel::Ptr<Sa::FlowOut>(
       static_cast<Sa::FlowOut*>(sa->flowOutIs(nullptr, {}, false, 259).ptr()));
   EXPECT_EQ(f->zelDirtyBitSet0(), 0x7ffffcu);  // bits 2 to 22: ids 259 to 280
   // A start past the last attribute must give an empty mask, not one that wraps round to low
   // bits.
   auto none = Zel::Ptr<Sa::FlowOut>(
       static_cast<Sa::FlowOut*>(sa->flowOutIs(nullptr, {}, false, 0x7fffffff).ptr()));
   EXPECT_EQ(none->zelDirtyBitSet0(), 0u);
   EXPECT_FALSE(none->hasDirtyAttributes());
}

// The answer path: a peer's query carries its value and gets ours back; an answer (an ordinary
// message) is applied, never answered.
TEST_F(Attached, AQueryIsAnsweredWithTheCurrentValue) {
   sw->learnedDynamicMacsIs(8);
   pair.pump();
   (void)pair.wire();
   Zel::NboAttrLog::MsgHeader h;
   h.entityId = sa->entityId();
   h.attrId = 258;
   // Counts the U32 alone, not the begin and end tokens around it.
   h.payloadLength = 4;
   // 2 marks the message as a query; the answer checked below carries 0, an ordinary message.
   h.auxCode = 2;
   {
      Zel::NboAttrLog::Out::Frame frame(pair.subscriber->out(), h);
      Zel::Ptr<Zel::NboAttrLog::Out> o(pair.subscriber->out());
      o << Zel::NboAttrLog::Out::tokenBegin;
      // Differs from the publisher's 8, so a query wrongly applied would show.
      o << Zel::U32{3};
      o << Zel::NboAttrLog::Out::tokenEnd;
   }
   pair.pump();
   EXPECT_EQ(sw->learnedDynamicMacs(), 8u);  // a query changes nothing
   auto answer = pair.wire();
   ASSERT_EQ(answer.size(), 1u);
   EXPECT_EQ(answer[0].describe(), "258=8");
   EXPECT_EQ(answer[0].h.auxCode, 0u);
}

TEST(AdapterRules, AnAdapterOfAnotherClassIsReplacedAndStopsHearingChanges) {
   StreamPair pair;
   Zel::Ptr<Hostwatch::FdbStatus> fdb(new Hostwatch::FdbStatus(Bridging::Fid(4)));
   Zel::Ptr<Zel::NboAttrLog::Out> out(pair.publisher->out());
   // The qualified call bypasses FdbStatus's override, which puts a base-class adapter on the
   // output for the next call to replace.
   auto general = fdb->GeneralStatus::zelNboAttrLogSaIs(Bits(), 1, out, nullptr);
   ASSERT_FALSE(dynamic_cast<Hostwatch::FdbStatus::ZelNboAttrLogSa*>(general.ptr()));
   auto own = fdb->zelNboAttrLogSaIs(Bits(), 1, out, nullptr);
   EXPECT_NE(own, general);
   EXPECT_TRUE(dynamic_cast<Hostwatch::FdbStatus::ZelNboAttrLogSa*>(own.ptr()));
   EXPECT_FALSE(general->hasNotificationActive());
   EXPECT_EQ(fdb->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(out.ptr())), own);
   pair.publisher->flush();
   // Flushed first, so the bytes past this offset belong only to the change below. Were the old
   // adapter still listening, two messages would be decoded there instead of one.
   std::size_t const before = pair.written->size();
   fdb->learnedDynamicMacsIs(1);
   pair.publisher->flush();
   EXPECT_EQ(hwtest::decode(
                 {pair.written->begin() + static_cast<std::ptrdiff_t>(before), pair.written->end()},
                 false)
                 .size(),
             1u);  // once: only the replacement sends it
}

TEST(AdapterRules, AWeaklyHeldEntityThatWentLeavesAnAdapterThatDoesNothing) {
   StreamPair pair;
   Zel::Ptr<Sa> sa;
   {
      Zel::Ptr<GeneralStatus> sw(new GeneralStatus("sw"));
      // With the weak bit set the adapter does not keep the status alive, so the status dies at
      // the end of this block while sa keeps the adapter.
      auto made =
          sw->zelNboAttrLogSaIs(Bits(1u << Sa::weakReferenceBit), 1,
                                Zel::Ptr<Zel::NboAttrLog::Out>(pair.publisher->out()), nullptr);
      sa = Zel::Ptr<Sa>(dynamic_cast<Sa*>(made.ptr()));
   }
   ASSERT_TRUE(sa);
   EXPECT_FALSE(sa->notifier());
   Zel::U32 key = 1;
   // Each entry point is called directly with the notifier gone, and must return without touching
   // the entity or writing. The collection serializer still returns true.
   sa->onLearnedDynamicMacs();
   sa->onMacEventLog(1);
   sa->doNotification(276, &key);
   EXPECT_TRUE(sa->zelHandleMacEventLogSerializeColl());
   sa->doSerializeOrphan();
   EXPECT_TRUE(pair.wire().empty());
}

}  // namespace

// Whole states: a publisher sends an entity's scalars in one message to a subscriber that offered
// to take them, and in scalar messages to one that did not (or when it did not offer itself).
// Either way the copy, and every observer of it, sees what the scalar messages would have shown.
#include <Hostwatch/GeneralStatusNotifiee.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamPair.h"
#include "e2e/StatusDump.h"

namespace {

using Hostwatch::GeneralStatus;
using Zel::Ptr;
using Zel::StreamConnection;

// Every callback of the copy, with the value the copy holds when it comes.
struct Recorder : GeneralStatus::NotifieeConst {
   std::vector<std::string> calls;
   void onIsNondestructing() override {
      calls.push_back("isNondestructing=" + std::to_string(rawNotifier()->isNondestructing()));
   }
#define RECORD(name, Name, id, width, inc, bit) \
   void on##Name() override { calls.push_back(#name "=" + std::to_string(rawNotifier()->name())); }
   HOSTWATCH_COUNTER_ATTRS(RECORD)
   HOSTWATCH_LOG_ATTRS(RECORD)
#undef RECORD
   void onMacEventLog(Zel::U32 key) override { calls.push_back("member " + std::to_string(key)); }
};

struct Resync {
   std::vector<std::string> calls;
   std::size_t wholeStates = 0;
   std::size_t messages = 0;
   std::string copy, source;
   bool inSync = false;
   std::string wire;
   Zel::U64 refused = 0;
};

// A copy made by one connection, changed at the source while no connection streams it, and
// brought up to date by a resend on the next, with the offers given.
Resync resync(bool publisherOffers, bool subscriberOffers) {
   auto offering = [](bool b) { return b ? StreamConnection::Options::offering()
                                         : StreamConnection::Options(); };
   Ptr<GeneralStatus> sw(new GeneralStatus("sw"));
   sw->learnedDynamicMacsIs(4);
   sw->moveEventsIs(2);
   sw->macEventLogIs(1, Hostwatch::MacEvent());
   auto source = Zel::Dir::dirIs("");
   source->entryIs("sw", sw);
   auto mounts = Zel::Dir::dirIs("");
   Ptr<Recorder> recorder(new Recorder);
   {
      hwtest::StreamPair first;
      first.subscriber->demuxer()->mountDirIs(mounts);
      first.publisher->demuxer()->publishedDirIs(source);
      first.pump();
      recorder->notifierIs(Ptr<Zel::PtrInterface const>(mounts->entry("sw")->entity()));
      recorder->isRegisteredNotifieeIs(true);
      first.subscriber->close("cut");
      first.pump();
   }
   recorder->calls.clear();
   sw->learnedDynamicMacsIs(5);
   sw->learnedSecureMacsIs(6);
   sw->addEventsIs(Zel::U64{1} << 40);
   sw->logLastIs(9);
   sw->isNondestructingIs(true);
   sw->macEventLogIs(2, Hostwatch::MacEvent());
   sw->versionIs(12);

   Resync r;
   hwtest::StreamPair second(offering(publisherOffers), offering(subscriberOffers));
   second.subscriber->demuxer()->mountDirIs(mounts);
   second.publisher->demuxer()->publishedDirIs(source);
   second.pump();
   for (auto const& m : second.wire()) {
      // The offer, or the answer of a side that took it for a round trip.
      if (m.eid() == 1 && (m.attr() == Zel::NboAttrLog::roundTripAttrId ||
                           m.attr() == Zel::NboAttrLog::roundTripAnswerAttrId)) {
         continue;
      }
      ++r.messages;
      r.wire += m.describe() + " ";
      if (m.attr() == Zel::NboAttrLog::wholeStateAttrId) ++r.wholeStates;
   }
   r.calls = recorder->calls;
   r.copy = hwe2e::dumpDir(*mounts);
   r.source = hwe2e::dumpDir(*source);
   r.inSync = second.subscriber->inSync();
   r.refused = second.subscriber->demuxer()->messagesRefused() +
               second.publisher->demuxer()->messagesRefused() +
               second.publisher->demuxer()->peerRefusals() +
               second.subscriber->demuxer()->peerRefusals();
   sw->isNondestructingIs(false);
   return r;
}

struct Pairing {
   char const* name;
   bool publisherOffers, subscriberOffers;
};

void PrintTo(Pairing const& p, std::ostream* os) { *os << p.name; }

class WholeStates : public ::testing::TestWithParam<Pairing> {};

TEST_P(WholeStates, GoOnlyWhereBothOfferedAndLeaveTheSameCopyAndCalls) {
   Pairing const& p = GetParam();
   Resync const plain = resync(false, false);
   Resync const r = resync(p.publisherOffers, p.subscriberOffers);
   bool const dense = p.publisherOffers && p.subscriberOffers;
   EXPECT_TRUE(r.inSync);
   EXPECT_EQ(r.refused, 0u);
   EXPECT_EQ(r.copy, r.source);
   EXPECT_EQ(plain.copy, plain.source);
   // The observers heard the same changes, in the same order, with the same values.
   EXPECT_FALSE(plain.calls.empty());
   EXPECT_EQ(r.calls, plain.calls);
   if (dense) {
      // The 19 scalars before the event log and the 3 after it: one message each.
      EXPECT_EQ(r.wholeStates, 2u) << r.wire;
      EXPECT_EQ(r.messages, plain.messages - 22 + 2) << r.wire;
   } else {
      EXPECT_EQ(r.wholeStates, 0u);
      EXPECT_EQ(r.messages, plain.messages);
   }
}

INSTANTIATE_TEST_SUITE_P(Pairings, WholeStates,
                         ::testing::Values(Pairing{"BothOffer", true, true},
                                           Pairing{"OnlyThePublisherOffers", true, false},
                                           Pairing{"OnlyTheSubscriberOffers", false, true}),
                         [](auto const& info) { return std::string(info.param.name); });

// The bytes docs/attribute-log.md gives: the offer that follows an offering side's preamble, and
// a whole state of two counters read into a copy.
TEST(WholeStates, AreTheBytesTheWirePageGives) {
   hwtest::StreamPair pair(StreamConnection::Options::offering(),
                           StreamConnection::Options::offering());
   Ptr<GeneralStatus> sw(new GeneralStatus("sw"));
   pair.publisher->demuxer()->mount(sw);
   pair.pump();
   std::vector<Zel::U8> const offer{0x00, 0x00, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x00,
                                    0x00, 0x8c, 0x00, 0, 0, 0, 8, 0, 0, 0, 0, 0x00, 0x01,
                                    0x5a, 0x45, 0x4c, 0x43, 0, 0, 0, 1, 0x03};
   ASSERT_GE(pair.written->size(), 8 + offer.size());
   EXPECT_EQ(std::vector<Zel::U8>(pair.written->begin() + 8,
                                  pair.written->begin() + 8 + static_cast<long>(offer.size())),
             offer);

   // The page's whole state sets two counters of entity 0x2b: here, of the copy's id.
   Zel::EntityId const eid =
       sw->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(pair.publisher->out()))->entityId();
   ASSERT_TRUE(eid.isAssigned());
   std::vector<Zel::U8> whole{0x00, 0x00, 0x00, 0x2d, 0, 0, 0, 0, 0, 0, 0, 0x2b, 0x00, 0x00,
                              0x00, 0x91, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x02,
                              0x00, 0x00, 0x01, 0x02, 0x04, 0x00, 0x00, 0x00, 0x09, 0x03,
                              0x00, 0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x02, 0x03, 0x03};
   for (std::size_t i = 0; i < 8; ++i) {
      whole[4 + i] = static_cast<Zel::U8>(eid.value() >> (8 * (7 - i)));
   }
   pair.pubTransport->writeSome(whole);
   pair.pump();
   auto copy = Ptr<GeneralStatus>(
       dynamic_cast<GeneralStatus*>(pair.mounts->entry("sw")->entity()));
   ASSERT_TRUE(copy);
   EXPECT_EQ(copy->learnedDynamicMacs(), 9u);
   EXPECT_EQ(copy->learnedSecureMacs(), 2u);
   EXPECT_EQ(pair.subscriber->demuxer()->messagesRefused(), 0u)
       << pair.subscriber->demuxer()->lastRefusal();
}

}  // namespace

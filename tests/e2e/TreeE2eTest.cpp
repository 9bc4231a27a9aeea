// A whole status tree streamed between processes: this process publishes a Status with a child
// per interface and per fid and changes it, the peer program mirrors it (and is cut off, killed,
// relays it, or tries to write), and the peer's dump of its tree must equal this process's dump.
#include <Hostwatch/Status.h>
#include <Hostwatch/StatusStreamAdapter.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include "PeerCues.h"
#include "PeerProcess.h"
#include "Publisher.h"
#include "RandomWrites.h"

namespace {

using Hostwatch::Status;
using hwe2e::doneVersion;
using hwe2e::expectDone;
using hwe2e::PeerProcess;
using hwe2e::Publisher;
using hwe2e::RandomTreeWriter;
using hwe2e::readerArgs;
using hwe2e::sameDump;
using hwe2e::smallSocketBuffer;
using hwe2e::TempDir;
using hwe2e::timeout;
using Zel::Ptr;

constexpr Zel::U32 intfs = 560, fids = 560;

// The children of a tree in the order a resend announces them (interfaces, then fids), by the
// same key text the peer reports.
std::vector<std::string> walkOrder(Status& s) {
   std::vector<std::string> keys;
   for (auto it = s.intfStatusIterator(); !it.done(); ++it) {
      keys.push_back("intf " + it.member()->keyString().stdString());
   }
   for (auto it = s.fdbStatusIterator(); !it.done(); ++it) {
      keys.push_back("fid " + it.member()->keyString().stdString());
   }
   return keys;
}

template <class F>
void eachChild(Status& s, F const& f) {
   for (auto it = s.intfStatusIterator(); !it.done(); ++it) f(*it.member());
   for (auto it = s.fdbStatusIterator(); !it.done(); ++it) f(*it.member());
}

// The walk of the root's flow-out on `c` is stopped inside a child collection.
bool walkStoppedInChildren(Publisher& pub, Zel::StreamConnection const& c) {
   auto sa = pub.adapterOn(c);
   auto f = sa ? sa->flowOut() : nullptr;
   return f && (f->bookmark<Linkos::IntfId>(Status::intfStatusAttrId) ||
                f->bookmark<Bridging::Fid>(Status::fdbStatusAttrId));
}

// ---- seeded random changes to a tree of over a thousand children

struct TreeCase {
   char const* name;
   std::size_t writerOutCapacity;  // 0: the default
   bool deferred;                  // every change through the scheduled flow-out
};

std::ostream& operator<<(std::ostream& o, TreeCase const& c) { return o << c.name; }

class RandomTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(RandomTree, EndsEqualChildByChildWithChangesBeforeDuringAndAfterTheResend) {
   TreeCase const& c = GetParam();
   TempDir tmp;
   RandomTreeWriter writer(0x7ee0000u + static_cast<unsigned>(c.name[0]), intfs, fids);
   auto tree = writer.tree();
   Zel::StreamConnection::Options options;
   if (c.writerOutCapacity) options.outCapacity = c.writerOutCapacity;
   options.demuxer.scheduledFlowOut = c.deferred;
   options.demuxer.deferFlowOut = c.deferred;
   Publisher pub(tmp.path("pub.sock"), tree, options);
   int midResend = 0;  // rounds at which the resend was still under way
   auto writes = [&](int n) {
      for (int i = 0; i < n; ++i) {
         writer.write(*tree);
         if (i % 25 != 0) continue;
         pub.round();
         for (auto const& s : pub.subscribers()) midResend += !pub.owesNothing(*s);
      }
   };
   writes(300);
   PeerProcess reader(readerArgs(tmp, doneVersion, "copy.txt"));
   ASSERT_TRUE(pub.waitForSubscribers(1, timeout));
   writes(3000);
   ASSERT_TRUE(reader.expectLine("insync", pub.idle(), timeout));
   writes(3000);
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(reader, pub));
   EXPECT_TRUE(sameDump(tmp.read("copy.txt"), pub.dump()));
   EXPECT_GE(tree->intfStatusSize() + tree->fdbStatusSize(), 1000u);
   EXPECT_GT(midResend, 0) << "no write met the resend under way";
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomTree,
                         ::testing::Values(TreeCase{"Immediate", 0, false},
                                           // The writer's buffer fills often.
                                           TreeCase{"SmallSendBuffer", 2048, false},
                                           TreeCase{"Deferred", 0, true}),
                         [](auto const& info) { return std::string(info.param.name); });

// ---- a mirror cut off in the middle of the resend, which connects again

// Changes made while the mirror is away: children it holds deleted, deleted and made again, and
// changed; children it has not had yet deleted; new children; members of the root's log and of
// children's logs deleted; every child's otherEvents moved, so that the mirror's copies change
// when the resend reaches them.
void changeWhileAway(Status& tree, std::size_t held) {
   auto const order = walkOrder(tree);
   std::vector<Linkos::IntfId> intfKeys;
   std::vector<Bridging::Fid> fidKeys;
   for (auto it = tree.intfStatusIterator(); !it.done(); ++it) intfKeys.push_back(it.key());
   for (auto it = tree.fdbStatusIterator(); !it.done(); ++it) fidKeys.push_back(it.key());
   auto childAt = [&](std::size_t i) -> std::pair<bool, std::size_t> {
      return i < intfKeys.size() ? std::pair{true, i} : std::pair{false, i - intfKeys.size()};
   };
   auto del = [&](std::size_t i) {
      auto [intf, k] = childAt(i);
      intf ? (void)tree.intfStatusDel(intfKeys[k]) : (void)tree.fdbStatusDel(fidKeys[k]);
   };
   auto make = [&](std::size_t i) -> Hostwatch::GeneralStatus& {
      auto [intf, k] = childAt(i);
      if (intf) return *tree.intfStatusIs(intfKeys[k]);
      return *tree.fdbStatusIs(fidKeys[k]);
   };
   for (std::size_t i = 0; i < held; i += 7) del(i);
   for (std::size_t i = 3; i < held; i += 11) {
      del(i);
      make(i).removeEventsIs(4242);
   }
   for (std::size_t i = held; i < order.size(); i += 9) del(i);
   for (Zel::U16 f = 3000; f < 3040; ++f) tree.fdbStatusIs(Bridging::Fid(f))->addEventsIs(f);
   for (Zel::U32 k = 0; k < 64; k += 3) tree.macEventLogDel(k);
   std::size_t i = 0;
   eachChild(tree, [&](Hostwatch::GeneralStatus& c) {
      if (i++ % 4 == 0 && c.macEventLogSize()) c.macEventLogDel(c.macEventLogIteratorConst().key());
   });
   eachChild(tree, [](Hostwatch::GeneralStatus& c) { (void)c.otherEventsInc(1); });
   tree.learnedDynamicMacsIs(99);
}

struct CutCase {
   char const* name;
   std::size_t held;  // the children the mirror has when it is cut off
   bool deferred;     // every change through the scheduled flow-out
};

std::ostream& operator<<(std::ostream& o, CutCase const& c) { return o << c.name; }

class CutMirror : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutMirror, EndsEqualKeepingItsChildCopiesAndTheirObservers) {
   std::size_t const held = GetParam().held;
   TempDir tmp;
   RandomTreeWriter writer(41, intfs, fids);
   auto tree = writer.tree();
   Zel::StreamConnection::Options options;
   options.demuxer.scheduledFlowOut = GetParam().deferred;
   options.demuxer.deferFlowOut = GetParam().deferred;
   Publisher pub(tmp.path("pub.sock"), tree, options);
   auto args = readerArgs(tmp, doneVersion, "copy.txt");
   args.insert(args.end(), {"--drop-at-child", std::to_string(held), "--watch-children"});
   PeerProcess reader(args);
   ASSERT_TRUE(reader.expectLine("dropped", pub.idle(), timeout));
   std::vector<std::string> const before = walkOrder(*tree);
   changeWhileAway(*tree, held);
   reader.say("go");
   ASSERT_TRUE(pub.waitForSubscribers(2, timeout));
   ASSERT_TRUE(reader.expectLine("insync", pub.idle(), timeout));
   // After the resend: each child's observer must hear this one too.
   Zel::U64 n = 1000;
   eachChild(*tree, [&](Hostwatch::GeneralStatus& c) { c.otherEventsIs(++n); });
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   EXPECT_TRUE(reader.expectLine("copy reused", pub.idle(), timeout));
   // Children made again under a held key are bound again to the same copy.
   std::vector<std::string> const after = walkOrder(*tree);
   std::set<std::string> const now(after.begin(), after.end());
   std::size_t kept = 0;
   for (std::size_t i = 0; i < held; ++i) kept += now.count(before[i]);
   ASSERT_GT(kept, 0u);
   std::string const k = std::to_string(kept);
   EXPECT_TRUE(
       reader.expectLine("children kept " + k + " replaced 0 heard " + k, pub.idle(), timeout))
       << ::testing::PrintToString(reader.lines());
   ASSERT_NO_FATAL_FAILURE(expectDone(reader, pub));
   EXPECT_TRUE(sameDump(tmp.read("copy.txt"), pub.dump()));
}

// In the walk of the interfaces, and in that of the fids.
INSTANTIATE_TEST_SUITE_P(Held, CutMirror,
                         ::testing::Values(CutCase{"InTheInterfaces", 300, false},
                                           CutCase{"InTheFids", 800, false},
                                           CutCase{"InTheFidsDeferred", 800, true}),
                         [](auto const& info) { return std::string(info.param.name); });

// ---- a mirror killed in the middle of the resend, and a new one

TEST(TreeE2e, AMirrorKilledMidResendLeavesNothingBehindAndTheNextEndsEqual) {
   TempDir tmp;
   RandomTreeWriter writer(43, intfs, fids);
   auto tree = writer.tree();
   Zel::StreamConnection::Options options;
   options.outCapacity = 4096;
   Publisher pub(tmp.path("pub.sock"), tree, options, smallSocketBuffer());
   auto killed = std::make_unique<PeerProcess>(readerArgs(tmp, doneVersion, "killed.txt"));
   ASSERT_TRUE(pub.waitForSubscribers(1, timeout));
   auto dead = pub.subscribers()[0];
   for (int i = 0; i < 20000 && !walkStoppedInChildren(pub, *dead); ++i) pub.round(1);
   ASSERT_TRUE(walkStoppedInChildren(pub, *dead)) << "the resend never reached the children";
   killed->signal(SIGKILL);
   EXPECT_EQ(killed->waitExit(pub.idle(), timeout), -1);
   for (int i = 0; i < 2000 && dead->isOpen(); ++i) {
      writer.write(*tree);
      pub.round(1);
   }
   ASSERT_FALSE(dead->isOpen());
   // Nothing of the tree still streams to the dead connection.
   Zel::Ptr<Zel::NboAttrLog::Out const> const deadOut(dead->out());
   EXPECT_FALSE(tree->zelNboAttrLogSa(deadOut));
   std::size_t left = 0;
   eachChild(*tree,
             [&](Hostwatch::GeneralStatus& c) { left += c.zelNboAttrLogSa(deadOut) != nullptr; });
   EXPECT_EQ(left, 0u);
   EXPECT_EQ(dead->demuxer()->reactorCount(), 0u);

   PeerProcess next(readerArgs(tmp, doneVersion, "copy.txt"));
   ASSERT_TRUE(pub.waitForSubscribers(2, timeout));
   for (int i = 0; i < 1500; ++i) {
      writer.write(*tree);
      if (i % 25 == 0) pub.round();
   }
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(next, pub));
   EXPECT_TRUE(sameDump(tmp.read("copy.txt"), pub.dump()));
}

// ---- children deleted and made again under the same key

// Deletes the child of `fid` (whose state differs from any new child's) and makes it again with
// values of its own: the mirror must end with one child of that key holding only the new values.
void makeAgain(Status& tree, Zel::U16 fid, Zel::U64 mark) {
   tree.fdbStatusDel(Bridging::Fid(fid));
   auto c = tree.fdbStatusIs(Bridging::Fid(fid));
   c->moveEventsIs(mark);
}

class MadeAgain : public ::testing::TestWithParam<bool> {};

TEST_P(MadeAgain, AChildDeletedAndMadeAgainEndsAsOneChildWithTheNewValues) {
   TempDir tmp;
   auto tree = Hostwatch::statusFactory("sw");
   for (Zel::U16 f = 1; f <= 200; ++f) {
      auto c = tree->fdbStatusIs(Bridging::Fid(f));
      c->addEventsIs(f);
      for (Zel::U32 k = 0; k < 4; ++k) c->macEventLogIs(k, Hostwatch::MacEvent());
   }
   Zel::StreamConnection::Options options;
   options.outCapacity = 2048;
   options.demuxer.scheduledFlowOut = GetParam();
   options.demuxer.deferFlowOut = GetParam();
   Publisher pub(tmp.path("pub.sock"), tree, options, smallSocketBuffer());
   PeerProcess reader(readerArgs(tmp, doneVersion, "copy.txt"));
   ASSERT_TRUE(pub.waitForSubscribers(1, timeout));
   auto& conn = *pub.subscribers()[0];
   for (int i = 0; i < 20000 && !walkStoppedInChildren(pub, conn); ++i) pub.round(1);
   ASSERT_TRUE(walkStoppedInChildren(pub, conn));
   // During the resend: every child, so both sides of where it stopped.
   for (Zel::U16 f = 1; f <= 200; f += 10) makeAgain(*tree, f, 1);
   ASSERT_TRUE(reader.expectLine("insync", pub.idle(), timeout));
   // In the same round; after the deletion has gone out; twice in a row; made again and
   // changed in the round after.
   makeAgain(*tree, 2, 2);
   makeAgain(*tree, 3, 2);
   ASSERT_TRUE(pub.drain(timeout));
   tree->fdbStatusDel(Bridging::Fid(4));
   ASSERT_TRUE(pub.drain(timeout));
   tree->fdbStatusIs(Bridging::Fid(4))->moveEventsIs(3);
   makeAgain(*tree, 5, 4);
   makeAgain(*tree, 5, 5);
   makeAgain(*tree, 6, 6);
   pub.round();
   tree->fdbStatus(Bridging::Fid(6))->macEventLogIs(9, Hostwatch::MacEvent());
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(reader, pub));
   EXPECT_TRUE(sameDump(tmp.read("copy.txt"), pub.dump()));
   EXPECT_EQ(tree->fdbStatusSize(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Flow, MadeAgain, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? "Deferred" : "Immediate"; });

// ---- source -> mirror -> second mirror

// The relay streams on, or is cut off in the middle of its own resend (with its second mirror
// connected to it) and connects again, so that what it drops at the end of the new resend must
// reach the second mirror too.
class Relay : public ::testing::TestWithParam<bool> {};

TEST_P(Relay, KeepsBothMirrorsEqualAndNothingFlowsBack) {
   bool const cut = GetParam();
   TempDir tmp;
   RandomTreeWriter writer(47, intfs, fids);
   auto tree = writer.tree();
   Publisher pub(tmp.path("pub.sock"), tree);
   auto relayArgs = readerArgs(tmp, doneVersion, "relay.txt");
   relayArgs.insert(relayArgs.end(), {"--publish", tmp.path("relay.sock")});
   if (cut) relayArgs.insert(relayArgs.end(), {"--drop-at-child", "700"});
   PeerProcess relay(relayArgs);
   ASSERT_TRUE(relay.expectLine("listening", pub.idle(), timeout));
   // The second mirror comes while the relay's own resend is still under way.
   PeerProcess second({"--connect", tmp.path("relay.sock"), "--until-version",
                       std::to_string(doneVersion), "--dump", tmp.path("second.txt")});
   if (cut) {
      ASSERT_TRUE(relay.expectLine("dropped", pub.idle(), timeout));
      changeWhileAway(*tree, 700);
      relay.say("go");
   }
   for (int i = 0; i < 3000; ++i) {
      writer.write(*tree);
      if (i % 25 == 0) pub.round();
   }
   ASSERT_TRUE(second.expectLine("insync", pub.idle(), timeout));
   for (int i = 0; i < 2000; ++i) {
      writer.write(*tree);
      if (i % 25 == 0) pub.round();
   }
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(second, pub));
   ASSERT_NO_FATAL_FAILURE(expectDone(relay, pub));
   EXPECT_TRUE(sameDump(tmp.read("relay.txt"), pub.dump()));
   EXPECT_TRUE(sameDump(tmp.read("second.txt"), pub.dump()));
   // Mirrors send nothing but their word that they are in sync.
   auto const& up = *pub.subscribers().back()->demuxer();
   EXPECT_LE(up.messagesRead(), 1u);
   EXPECT_EQ(up.messagesRefused(), 0u);
   EXPECT_THAT(relay.lines(), ::testing::Contains(::testing::MatchesRegex("heard [01]")));
}

INSTANTIATE_TEST_SUITE_P(Tree, Relay, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? "CutMidResend" : "Live"; });

// The same chain where each side may offer to take whole states: a link carries them exactly
// when both of its ends offered, and the copies come out the same either way, through a resend
// cut in the middle too.
struct Encodings {
   char const* name;
   bool publisherOffers, relayOffers, secondOffers, cut;
};

void PrintTo(Encodings const& e, std::ostream* os) { *os << e.name; }

class RelayEncodings : public ::testing::TestWithParam<Encodings> {};

TEST_P(RelayEncodings, LinksCarryWholeStatesWhenBothEndsOfferAndTheCopiesAgree) {
   Encodings const& e = GetParam();
   TempDir tmp;
   RandomTreeWriter writer(53, intfs, fids);
   auto tree = writer.tree();
   Publisher pub(tmp.path("pub.sock"), tree,
                 e.publisherOffers ? Zel::StreamConnection::Options::offering()
                                   : Zel::StreamConnection::Options());
   auto relayArgs = readerArgs(tmp, doneVersion, "relay.txt");
   relayArgs.insert(relayArgs.end(), {"--publish", tmp.path("relay.sock")});
   if (e.relayOffers) relayArgs.push_back("--whole-states");
   if (e.cut) relayArgs.insert(relayArgs.end(), {"--drop-at-child", "700"});
   PeerProcess relay(relayArgs);
   ASSERT_TRUE(relay.expectLine("listening", pub.idle(), timeout));
   std::vector<std::string> secondArgs{"--connect", tmp.path("relay.sock"), "--until-version",
                                       std::to_string(doneVersion), "--dump",
                                       tmp.path("second.txt")};
   if (e.secondOffers) secondArgs.push_back("--whole-states");
   PeerProcess second(secondArgs);
   if (e.cut) {
      ASSERT_TRUE(relay.expectLine("dropped", pub.idle(), timeout));
      changeWhileAway(*tree, 700);
      relay.say("go");
   }
   for (int i = 0; i < 2000; ++i) {
      writer.write(*tree);
      if (i % 25 == 0) pub.round();
   }
   ASSERT_TRUE(second.expectLine("insync", pub.idle(), timeout));
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(second, pub));
   ASSERT_NO_FATAL_FAILURE(expectDone(relay, pub));
   EXPECT_TRUE(sameDump(tmp.read("relay.txt"), pub.dump()));
   EXPECT_TRUE(sameDump(tmp.read("second.txt"), pub.dump()));
   auto const yesNo = [](bool b) { return std::string("whole states ") + (b ? "yes" : "no"); };
   EXPECT_THAT(relay.lines(), ::testing::Contains(yesNo(e.publisherOffers && e.relayOffers)));
   EXPECT_THAT(second.lines(), ::testing::Contains(yesNo(e.relayOffers && e.secondOffers)));
   // An offer is no message of the stream; a side that knows none reads it as a round trip,
   // answers it, and refuses nothing.
   auto const& up = *pub.subscribers().back()->demuxer();
   EXPECT_EQ(up.peerTakesWholeState(), e.publisherOffers && e.relayOffers);
   EXPECT_LE(up.messagesRead(), e.relayOffers && !e.publisherOffers ? 2u : 1u);
   EXPECT_EQ(up.messagesRefused(), 0u);
   EXPECT_EQ(up.peerRefusals(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Tree, RelayEncodings,
    ::testing::Values(Encodings{"WholeStatesAllTheWay", true, true, true, false},
                      Encodings{"WholeStatesAllTheWayCutMidResend", true, true, true, true},
                      Encodings{"OfferingPublisherPlainRelayCutMidResend", true, false, true, true},
                      Encodings{"PlainPublisherOfferingRelayCutMidResend", false, true, true, true}),
    [](auto const& info) { return std::string(info.param.name); });

// ---- a mirror that tries to write

TEST(TreeE2e, AMirrorsWritesAreRefusedAndChangeNothingOnEitherSide) {
   TempDir tmp;
   RandomTreeWriter writer(53, 20, 20);
   auto tree = writer.tree();
   Publisher pub(tmp.path("pub.sock"), tree);
   auto args = readerArgs(tmp, doneVersion, "copy.txt");
   args.push_back("--try-writes");
   PeerProcess reader(args);
   std::string const before = pub.dump();
   ASSERT_TRUE(reader.expectLine("insync", pub.idle(), timeout));
   std::string const tried = reader.nextLine(pub.idle(), timeout);
   ASSERT_EQ(tried, "tried 9 refused 9 sent 13");
   ASSERT_TRUE(pub.waitForSubscribers(1, timeout));
   auto const& up = *pub.subscribers()[0]->demuxer();
   for (int i = 0; i < 2000 && up.messagesRead() < 14; ++i) pub.round(2);
   EXPECT_EQ(up.messagesRead(), 14u) << "13 writes and the mirror's word that it is in sync";
   EXPECT_EQ(up.messagesRefused(), 13u) << up.lastRefusal();
   EXPECT_EQ(pub.dump(), before);
   EXPECT_EQ(tree->fdbStatusSize(), 20u);
   EXPECT_EQ(tree->intfStatusSize(), 20u);
   // The mirror is still a faithful copy.
   for (int i = 0; i < 500; ++i) writer.write(*tree);
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(reader, pub));
   EXPECT_TRUE(sameDump(tmp.read("copy.txt"), pub.dump()));
}

}  // namespace

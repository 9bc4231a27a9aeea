// A status streamed between processes over a real Unix socket: this process publishes and
// writes, the peer program mirrors (and relays, drops, or is stopped), and the peer's canonical
// dump of its copy must equal this process's dump of the source.
#include <Hostwatch/FdbStatus.h>
#include <Hostwatch/IntfStatus.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "PeerCues.h"
#include "PeerProcess.h"
#include "Publisher.h"
#include "RandomWrites.h"

namespace {

using Hostwatch::GeneralStatus;
using hwe2e::doneVersion;
using hwe2e::expectDone;
using hwe2e::PeerProcess;
using hwe2e::Publisher;
using hwe2e::RandomWriter;
using hwe2e::readerArgs;
using hwe2e::sameDump;
using hwe2e::smallSocketBuffer;
using hwe2e::TempDir;
using hwe2e::timeout;
using Zel::Ptr;

// The dump a peer wrote, without the change log that may follow it.
std::string dumpPart(std::string const& text) { return text.substr(0, text.find("--- changes")); }

std::vector<std::string> changeLines(std::string const& text) {
   std::vector<std::string> lines;
   auto at = text.find("--- changes\n");
   if (at == std::string::npos) return lines;
   std::istringstream s(text.substr(at + 12));
   for (std::string line; std::getline(s, line);) lines.push_back(line);
   return lines;
}

Hostwatch::MacEvent eventAt(double t) {
   Hostwatch::MacEvent e;
   e.timeIs(t);
   e.intfIs(Linkos::IntfId("Ethernet1"));
   e.fidIs(Bridging::Fid(10));
   return e;
}

// The keys of the source's log in the order it is walked.
std::vector<Zel::U32> walkOrder(GeneralStatus const& s) {
   std::vector<Zel::U32> keys;
   for (auto it = s.macEventLogIteratorConst(); !it.done(); ++it) keys.push_back(it.key());
   return keys;
}

// ---- random writes, three entity types, several connection shapes

struct RandomCase {
   char const* name;
   Ptr<GeneralStatus> (*make)();
   std::size_t readerInCapacity;  // 0: the default
   std::size_t writerOutCapacity;
   bool deferred;  // every change through the scheduled flow-out
};

std::ostream& operator<<(std::ostream& o, RandomCase const& c) { return o << c.name; }

Ptr<GeneralStatus> general() { return Ptr<GeneralStatus>(new GeneralStatus("sw")); }
Ptr<GeneralStatus> fdb() { return Ptr<GeneralStatus>(new Hostwatch::FdbStatus(Bridging::Fid(10))); }
Ptr<GeneralStatus> intf() {
   return Ptr<GeneralStatus>(Hostwatch::intfStatusFactory(Linkos::IntfId("Ethernet7")));
}

class RandomWrites : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomWrites, LeaveTheCopyEqualAttributeByAttributeAndMemberByMember) {
   RandomCase const& c = GetParam();
   TempDir tmp;
   Zel::StreamConnection::Options options;
   if (c.writerOutCapacity) options.outCapacity = c.writerOutCapacity;
   options.demuxer.scheduledFlowOut = c.deferred;
   options.demuxer.deferFlowOut = c.deferred;
   Publisher pub(tmp.path("pub.sock"), c.make(), options);
   RandomWriter writer(0x5eed0000u + static_cast<unsigned>(c.name[0]));
   bool filled = false;  // whether the writer ever had to leave a change to its flow-out
   auto writes = [&](int n) {
      for (int i = 0; i < n; ++i) {
         writer.write(*pub.status);
         if (i % 25 == 0) pub.round();
         for (auto const& s : pub.subscribers()) {
            filled = filled || !s->out()->hasSufficientBuffer();
         }
      }
   };
   auto args = readerArgs(tmp, doneVersion, "copy.txt");
   if (c.readerInCapacity) {
      args.push_back("--in-capacity");
      args.push_back(std::to_string(c.readerInCapacity));
   }
   // Writes before the reader comes, before it is in sync, and after.
   writes(500);
   PeerProcess reader(args);
   ASSERT_TRUE(pub.waitForSubscribers(1, timeout));
   writes(1500);
   ASSERT_TRUE(reader.expectLine("insync", pub.idle(), timeout));
   writes(4000);
   pub.status->isNondestructingIs(false);
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(reader, pub));
   EXPECT_EQ(tmp.read("copy.txt"), pub.dump());
   EXPECT_GT(pub.status->macEventLogSize(), 0u);
   if (c.writerOutCapacity) {
      EXPECT_TRUE(filled) << "the send buffer never filled";
   }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RandomWrites,
    ::testing::Values(RandomCase{"General", general, 0, 0, false},
                      RandomCase{"Fdb", fdb, 0, 0, false}, RandomCase{"Intf", intf, 0, 0, false},
                      // Just above the largest frame of these writes: a member whose two
                      // interface names have 15 bytes each takes 88.
                      RandomCase{"TinyReceiveBuffer", general, 96, 0, false},
                      // The writer's buffer fills often, so changes wait as dirty bits.
                      RandomCase{"TinySendBuffer", intf, 0, 512, false},
                      RandomCase{"Deferred", fdb, 0, 0, true}),
    [](auto const& info) { return std::string(info.param.name); });

// ---- a reader that drops in the middle of a resend and connects again

TEST(StreamE2e, AReaderThatDropsMidResendEndsEqualWithoutMembersTheSourceDeleted) {
   TempDir tmp;
   auto status = general();
   for (Zel::U32 k = 0; k < 1200; ++k) status->macEventLogIs(k, eventAt(k));
   status->learnedDynamicMacsIs(5);
   Zel::StreamConnection::Options options;
   options.outCapacity = 2048;
   Publisher pub(tmp.path("pub.sock"), status, options, smallSocketBuffer());
   auto args = readerArgs(tmp, doneVersion, "copy.txt");
   args.insert(args.end(), {"--drop-at-member", "400"});
   PeerProcess reader(args);
   ASSERT_TRUE(reader.expectLine("dropped", pub.idle(), timeout));
   // The copy holds the first 400 members of the walk: drop half of them, change others on
   // both sides of where it stopped, add some.
   auto const order = walkOrder(*status);
   for (std::size_t i = 0; i < 200; ++i) status->macEventLogDel(order[i]);
   for (std::size_t i = 200; i < 600; i += 8) status->macEventLogIs(order[i], eventAt(-1.0 * i));
   for (std::size_t i = 600; i < 700; ++i) status->macEventLogDel(order[i]);
   for (Zel::U32 k = 5000; k < 5100; ++k) status->macEventLogIs(k, eventAt(k));
   status->learnedDynamicMacsIs(6);
   reader.say("go");
   ASSERT_TRUE(pub.waitForSubscribers(2, timeout));
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   EXPECT_TRUE(reader.expectLine("copy reused", pub.idle(), timeout)) << "a new copy proves less";
   ASSERT_NO_FATAL_FAILURE(expectDone(reader, pub));
   EXPECT_EQ(tmp.read("copy.txt"), pub.dump());
}

// ---- a reader that refuses a message of its publisher

// Its copy is no longer known to be exact: it says why, closes, and the next connection resyncs
// the same copy, changes made meanwhile included.
TEST(StreamE2e, AReaderThatRefusesAMessageClosesSaysWhyAndResyncsOnTheNextConnection) {
   TempDir tmp;
   auto status = general();
   status->learnedDynamicMacsIs(5);
   Publisher pub(tmp.path("pub.sock"), status);
   auto args = readerArgs(tmp, doneVersion, "copy.txt");
   args.push_back("--reconnect");
   PeerProcess reader(args);
   ASSERT_TRUE(reader.expectLine("insync", pub.idle(), timeout));
   ASSERT_TRUE(pub.waitForSubscribers(1, timeout));
   Ptr<Zel::StreamConnection> const first = pub.subscribers()[0];
   {
      // About an entity the reader holds no copy of.
      Zel::NboAttrLog::MsgHeader h;
      h.entityId = Zel::EntityId(9);
      h.attrId = 258;
      h.payloadLength = 4;
      Zel::NboAttrLog::Out::Frame frame(first->out(), h);
      Ptr<Zel::NboAttrLog::Out> o(first->out());
      o << Zel::NboAttrLog::Out::tokenBegin;
      o << Zel::U32{1};
      o << Zel::NboAttrLog::Out::tokenEnd;
   }
   status->learnedDynamicMacsIs(6);
   std::string const closed = reader.nextLine(pub.idle(), timeout);
   EXPECT_TRUE(closed.starts_with("closed refused a message of its publisher: ")) << closed;
   EXPECT_NE(closed.find("no entity has id 0x9"), std::string::npos) << closed;
   ASSERT_TRUE(pub.waitForSubscribers(2, timeout));
   for (int i = 0; i < 4000 && first->isOpen(); ++i) pub.round(2);
   EXPECT_FALSE(first->isOpen());
   EXPECT_NE(first->closeReason().stdString().find(
                 "the peer closed the connection: it refused message 258 of 0x9"),
             std::string::npos)
       << first->closeReason();
   status->learnedDynamicMacsIs(7);
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   EXPECT_TRUE(reader.expectLine("copy reused", pub.idle(), timeout));
   ASSERT_TRUE(reader.expectLine("done", pub.idle(), timeout));
   ASSERT_EQ(reader.waitExit(pub.idle(), timeout), 0);
   EXPECT_THAT(reader.lines(), ::testing::Contains("refused 1"));
   EXPECT_EQ(tmp.read("copy.txt"), pub.dump());
}

// ---- a reader stopped while a resend is stopped at its bookmark

TEST(StreamE2e, AReaderStoppedDuringAResendEndsEqualAfterChangesOnBothSidesOfTheBookmark) {
   TempDir tmp;
   auto status = general();
   for (Zel::U32 k = 0; k < 2000; ++k) status->macEventLogIs(k, eventAt(k));
   Zel::StreamConnection::Options options;
   options.outCapacity = 1024;
   Publisher pub(tmp.path("pub.sock"), status, options, smallSocketBuffer());
   PeerProcess reader(readerArgs(tmp, doneVersion, "copy.txt"));
   ASSERT_TRUE(pub.waitForSubscribers(1, timeout));
   auto& conn = *pub.subscribers()[0];
   auto bookmarked = [&]() -> Zel::U32 const* {
      auto sa = pub.adapterOn(conn);
      auto f = sa ? sa->flowOut() : nullptr;
      return f ? f->bookmark<Zel::U32>(GeneralStatus::macEventLogAttrId) : nullptr;
   };
   // Some members out, the walk stopped at a bookmark: stop the reader there.
   for (int i = 0; i < 20000 && !(bookmarked() && conn.out()->writtenBytes() > 20000); ++i) {
      pub.round(1);
   }
   reader.signal(SIGSTOP);
   for (int i = 0; i < 50; ++i) pub.round(2);
   ASSERT_TRUE(bookmarked()) << "the resend was not stopped in the middle";
   Zel::U32 const mark = *bookmarked();
   auto const order = walkOrder(*status);
   auto const at = std::find(order.begin(), order.end(), mark) - order.begin();
   ASSERT_GT(at, 10);
   ASSERT_LT(at, static_cast<long>(order.size()) - 10);
   // Before the bookmark (sent), at it, and after it (not sent yet).
   status->macEventLogDel(order[0]);
   status->macEventLogIs(order[1], eventAt(-1));
   status->macEventLogDel(order[at - 1]);
   status->macEventLogDel(order[at]);
   status->macEventLogIs(order[at + 1], eventAt(-2));
   status->macEventLogDel(order[order.size() - 1]);
   status->macEventLogIs(order[order.size() - 2], eventAt(-3));
   for (Zel::U32 k = 7000; k < 7040; ++k) status->macEventLogIs(k, eventAt(k));
   status->addEventsInc(3);
   for (int i = 0; i < 20; ++i) pub.round(2);
   EXPECT_LE(conn.out()->bufferedBytes(), conn.out()->hardLimit());
   reader.signal(SIGCONT);
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(reader, pub));
   EXPECT_EQ(tmp.read("copy.txt"), pub.dump());
}

// ---- a stopped reader beside a live one

// A source and the seeded writes it takes, one a call.
struct Source {
   Ptr<GeneralStatus> status;
   std::function<void()> write;
};

struct StoppedCase {
   char const* name;
   Source (*make)();
   int writes;
};

std::ostream& operator<<(std::ostream& o, StoppedCase const& c) { return o << c.name; }

Source generalSource() {
   auto s = general();
   auto w = std::make_shared<RandomWriter>(77);
   for (int i = 0; i < 200; ++i) w->write(*s);
   return {s, [w, s] { w->write(*s); }};
}

// Children come and go while the stopped reader's buffer is full, so they can only be left to
// its flow-outs as dirty collections.
Source treeSource() {
   auto w = std::make_shared<hwe2e::RandomTreeWriter>(59, 560, 560);
   Ptr<Hostwatch::Status> t = w->tree();
   return {t, [w, t] { w->write(*t); }};
}

class StoppedReader : public ::testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedReader, HoldsUpNeitherTheWriterNorTheLiveReaderAndCostsABoundedBuffer) {
   TempDir tmp;
   Source source = GetParam().make();
   Zel::StreamConnection::Options options;
   options.outCapacity = 8192;
   Publisher pub(tmp.path("pub.sock"), source.status, options, smallSocketBuffer());
   constexpr Zel::U64 liveDone = doneVersion, stoppedDone = doneVersion + 1;
   PeerProcess live(readerArgs(tmp, liveDone, "live.txt"));
   ASSERT_TRUE(live.expectLine("insync", pub.idle(), timeout));
   PeerProcess stopped(readerArgs(tmp, stoppedDone, "stopped.txt"));
   ASSERT_TRUE(stopped.expectLine("insync", pub.idle(), timeout));
   ASSERT_EQ(pub.subscribers().size(), 2u);
   auto& liveConn = *pub.subscribers()[0];
   auto& stoppedConn = *pub.subscribers()[1];
   stopped.signal(SIGSTOP);
   std::size_t most = 0;
   bool filled = false;
   for (int i = 0; i < GetParam().writes; ++i) {
      source.write();
      if (i % 20 == 0) pub.round();
      most = std::max(most, stoppedConn.out()->bufferedBytes());
      filled = filled || !stoppedConn.out()->hasSufficientBuffer();
   }
   pub.status->isNondestructingIs(false);
   EXPECT_TRUE(filled) << "the stopped reader's buffer never filled: the test proves nothing";
   EXPECT_LE(most, stoppedConn.out()->hardLimit());
   // The live reader has everything while the other is still stopped.
   ASSERT_TRUE(pub.finish(liveDone, timeout, {&liveConn}));
   ASSERT_NO_FATAL_FAILURE(expectDone(live, pub));
   EXPECT_TRUE(sameDump(tmp.read("live.txt"), pub.dump()));
   EXPECT_TRUE(stoppedConn.isOpen());
   EXPECT_LE(stoppedConn.out()->bufferedBytes(), stoppedConn.out()->hardLimit());
   stopped.signal(SIGCONT);
   ASSERT_TRUE(pub.finish(stoppedDone, timeout, {&stoppedConn}));
   ASSERT_NO_FATAL_FAILURE(expectDone(stopped, pub));
   EXPECT_TRUE(sameDump(tmp.read("stopped.txt"), pub.dump()));
}

INSTANTIATE_TEST_SUITE_P(Sources, StoppedReader,
                         ::testing::Values(StoppedCase{"General", generalSource, 20000},
                                           StoppedCase{"Tree", treeSource, 6000}),
                         [](auto const& info) { return std::string(info.param.name); });

// ---- source -> copy -> second copy

TEST(StreamE2e, AChainDeliversEachChangeOnceAndNothingFlowsBack) {
   TempDir tmp;
   Publisher pub(tmp.path("pub.sock"), general());
   auto relayArgs = readerArgs(tmp, doneVersion, "relay.txt");
   relayArgs.insert(relayArgs.end(), {"--publish", tmp.path("relay.sock")});
   PeerProcess relay(relayArgs);
   ASSERT_TRUE(relay.expectLine("listening", pub.idle(), timeout));
   ASSERT_TRUE(relay.expectLine("insync", pub.idle(), timeout));
   PeerProcess second({"--connect", tmp.path("relay.sock"), "--until-version",
                       std::to_string(doneVersion), "--dump", tmp.path("second.txt"), "--changes"});
   ASSERT_TRUE(second.expectLine("insync", pub.idle(), timeout));
   constexpr Zel::U32 changes = 2000;
   std::vector<Zel::U32> deleted;
   for (Zel::U32 i = 1; i <= changes; ++i) {
      pub.status->learnedDynamicMacsIs(i);
      if (i % 10 == 0) pub.status->macEventLogIs(i, eventAt(i));
      if (i % 40 == 0) {
         pub.status->macEventLogDel(i - 30);
         deleted.push_back(i - 30);
      }
      if (i % 20 == 0) pub.round();
   }
   ASSERT_TRUE(pub.finish(doneVersion, timeout));
   ASSERT_NO_FATAL_FAILURE(expectDone(second, pub));
   ASSERT_NO_FATAL_FAILURE(expectDone(relay, pub));
   EXPECT_EQ(dumpPart(tmp.read("relay.txt")), pub.dump());
   std::string const secondText = tmp.read("second.txt");
   EXPECT_EQ(dumpPart(secondText), pub.dump());

   // Each change arrives at most once, in order, and the last one arrives. A hop that falls
   // behind (the relay applies a burst bigger than its send buffer) coalesces the changes it
   // could not write into the values at the time it can, so some values may be skipped, and a
   // member added and deleted meanwhile may never be seen; but a member seen is seen deleted.
   Zel::U32 last = 0;
   std::map<std::string, int> memberChanges;
   for (std::string const& line : changeLines(secondText)) {
      std::istringstream s(line);
      std::string attr;
      s >> attr;
      if (attr == "learnedDynamicMacs") {
         Zel::U32 v;
         s >> v;
         EXPECT_GT(v, last) << "seen again or out of order";
         last = v;
      } else if (attr == "macEventLog") {
         std::string key, what;
         s >> key >> what;
         ++memberChanges[key + " " + what];
      }
   }
   EXPECT_EQ(last, changes);
   for (auto const& [change, count] : memberChanges) EXPECT_EQ(count, 1) << change;
   for (Zel::U32 k : deleted) {
      auto const key = std::to_string(k);
      EXPECT_EQ(memberChanges.count(key + " deleted"), memberChanges.count(key + " set")) << k;
   }

   // Copies send nothing but their word that they are in sync.
   auto const& up = *pub.subscribers()[0]->demuxer();
   EXPECT_LE(up.messagesRead(), 1u);
   EXPECT_EQ(up.messagesRefused(), 0u);
   auto heard = std::find_if(relay.lines().begin(), relay.lines().end(),
                             [](std::string const& l) { return l.starts_with("heard "); });
   ASSERT_NE(heard, relay.lines().end());
   EXPECT_LE(std::stoul(heard->substr(6)), 1u) << "the second copy sent the relay more";
}

// ---- the socket's file

TEST(StreamE2e, AUnixSocketIsOwnerOnlyUnlessTheCallerAsksOtherwise) {
   TempDir tmp;
   mode_t const saved = ::umask(0);  // the mode must not come from the caller's umask
   auto mine = Zel::UnixSocketListener::listenerIs(Zel::String8(tmp.path("mine.sock")));
   auto shared = Zel::UnixSocketListener::listenerIs(Zel::String8(tmp.path("shared.sock")), 0660);
   ::umask(saved);
   struct stat st {};
   ASSERT_EQ(::stat(tmp.path("mine.sock").c_str(), &st), 0);
   EXPECT_TRUE(S_ISSOCK(st.st_mode));
   EXPECT_EQ(st.st_mode & 07777, 0600u);
   ASSERT_EQ(::stat(tmp.path("shared.sock").c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 07777, 0660u);
}

}  // namespace

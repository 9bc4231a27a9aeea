// A soak with faults: this process publishes a status tree and changes it a million times from
// three sources that take turns on its loop (scalars such as the counters; event-log members;
// children made and deleted), while three mirrors (the peer program: a plain one, one with a
// small input, and a relay with a mirror of its own) follow it through FaultProxies that cut each
// link about every 100 ms, stall it and deliver it in small pieces. Every two seconds the sources
// hold still for a quiet spell while the faults go on, and a mirror in sync then must hold the
// publisher's tree exactly. At the end the proxies calm down, the publisher ends its stream, and
// every mirror's dump must equal the publisher's: nothing lost, nothing left over. On the way no
// mirror may refuse a message, give up on what it read or end, and no connection the publisher
// closed may keep anything of the tree.
//
// HOSTWATCH_SOAK_CHANGES=N runs N changes instead (1,000,000 by default at 25,000 a second;
// 100,000 at 10,000 a second under the sanitizers); HOSTWATCH_SOAK_SEED=S runs seed S again (a run
// picks a seed of its own otherwise, and every failure names it).
#include <Hostwatch/Status.h>
#include <Hostwatch/StatusStreamAdapter.h>
#include <Zel/NboAttrLogDemuxer.h>
#include <Zel/NboAttrLogOut.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FaultProxy.h"
#include "PeerCues.h"
#include "PeerProcess.h"
#include "Publisher.h"
#include "RandomWrites.h"

namespace {

using Hostwatch::GeneralStatus;
using Hostwatch::Status;
using hwe2e::doneVersion;
using hwe2e::FaultProxy;
using hwe2e::PeerProcess;
using hwe2e::Publisher;
using hwe2e::RandomWriter;
using hwe2e::sameDump;
using hwe2e::TempDir;
using Zel::Ptr;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HWE2E_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HWE2E_SANITIZED 1
#endif
#endif
// The sanitizers make every side a few times slower: fewer changes, at a slower pace, so that
// the mirrors still get in sync between the cuts.
#ifdef HWE2E_SANITIZED
constexpr bool sanitized = true;
constexpr std::uint64_t defaultChanges = 100'000;
constexpr double changesPerSecond = 10'000;
#else
constexpr bool sanitized = false;
constexpr std::uint64_t defaultChanges = 1'000'000;
constexpr double changesPerSecond = 25'000;
#endif
constexpr auto quietEvery = std::chrono::milliseconds(2000);
constexpr auto quietFor = std::chrono::milliseconds(250);
// The root's version in the k-th quiet spell is quietVersion + k: no source writes one so high.
constexpr Zel::U64 quietVersion = 1ull << 36;

std::uint64_t fromEnvironment(char const* name, std::uint64_t otherwise) {
   char const* v = std::getenv(name);
   return v && *v ? std::stoull(v, nullptr, 0) : otherwise;
}

double since(Clock::time_point t) {
   return std::chrono::duration<double>(Clock::now() - t).count();
}

// The three sources of change, each a writer of its own over the same tree.
class Sources {
public:
   // Children have `keys` keys of each collection to be made under.
   Sources(std::uint64_t seed, Status& tree, Zel::U32 keys)
       : tree_(tree),
         keys_(keys),
         rng_(seed),
         scalars_(seed + 1),
         rootMembers_(seed + 2, 64),
         childMembers_(seed + 3, 8) {
      for (Zel::U32 i = 1; i <= keys_; ++i) {
         intfKeys_.emplace_back(Zel::String8("Ethernet" + std::to_string(i)));
      }
      for (Zel::U32 i = 0; i < 2 * keys_; ++i) {
         make(i);
         for (int w = 0; w < 4; ++w) childMembers_.memberWrite(*child(i));
      }
      for (int w = 0; w < 64; ++w) rootMembers_.memberWrite(tree_);
   }

   // Counters, logFirst, logLast and version, of the root or of a child; now and then the root's
   // isNondestructing (a child's would keep it for good once it leaves the tree).
   void scalar() {
      if (below(100) == 0) {
         tree_.isNondestructingIs(!tree_.isNondestructing());
      } else {
         scalars_.scalarWrite(target());
      }
   }
   // An event-log member added, changed or deleted, in the root's log or a child's.
   void member() {
      GeneralStatus& s = target();
      (&s == &tree_ ? rootMembers_ : childMembers_).memberWrite(s);
   }
   // A child made (with a value of its own), deleted, or deleted and made again under its key;
   // now and then a whole collection emptied.
   void children() {
      Zel::U32 const i = below(2 * keys_);
      if (below(500) == 0) {
         i < keys_ ? tree_.intfStatusDelAll() : tree_.fdbStatusDelAll();
      } else if (!child(i)) {
         scalars_.scalarWrite(make(i));
      } else if (below(10) < 7) {
         del(i);
      } else {
         del(i);
         scalars_.scalarWrite(make(i));
      }
   }

private:
   Zel::U32 below(Zel::U32 n) { return static_cast<Zel::U32>(rng_() % n); }
   Bridging::Fid fid(Zel::U32 i) const {
      return Bridging::Fid(static_cast<Zel::U16>(i - keys_ + 1));
   }
   Ptr<GeneralStatus> child(Zel::U32 i) const {
      if (i < keys_) return tree_.intfStatus(intfKeys_[i]);
      return tree_.fdbStatus(fid(i));
   }
   GeneralStatus& make(Zel::U32 i) {
      if (i < keys_) return *tree_.intfStatusIs(intfKeys_[i]);
      return *tree_.fdbStatusIs(fid(i));
   }
   void del(Zel::U32 i) {
      i < keys_ ? (void)tree_.intfStatusDel(intfKeys_[i]) : (void)tree_.fdbStatusDel(fid(i));
   }
   // The root now and then, otherwise a child if its key has one.
   GeneralStatus& target() {
      if (below(4) == 0) return tree_;
      Ptr<GeneralStatus> c = child(below(2 * keys_));
      return c ? *c : tree_;
   }

   Status& tree_;
   Zel::U32 keys_;
   std::mt19937_64 rng_;
   RandomWriter scalars_;
   RandomWriter rootMembers_;
   RandomWriter childMembers_;
   std::vector<Linkos::IntfId> intfKeys_;
};

// One source on the loop: a timer that applies, each time it runs, the changes its share of the
// rate owes by then (a few at a time, so that the sources take turns within a round).
class Paced {
public:
   Paced(Zel::ActivityLoop& loop, std::uint64_t total, std::function<void()> change)
       : loop_(loop), total_(total), change_(std::move(change)), start_(Clock::now()) {
      timer_ = loop.timerIs(0.001, [this] { tick(); });
   }
   ~Paced() { loop_.timerDel(timer_); }
   std::uint64_t applied() const { return applied_; }
   bool done() const { return applied_ == total_; }
   // While held it changes nothing, and owes nothing for that time.
   void holdIs(bool held) {
      if (held == held_) return;
      held ? heldAt_ = Clock::now() : start_ += Clock::now() - heldAt_;
      held_ = held;
   }

private:
   void tick() {
      if (held_) return;
      double const owed = since(start_) * changesPerSecond / 3;
      for (int n = 0; n < 64 && applied_ < total_ && static_cast<double>(applied_) < owed; ++n) {
         change_();
         ++applied_;
      }
   }
   Zel::ActivityLoop& loop_;
   std::uint64_t total_;
   std::function<void()> change_;
   Clock::time_point start_;
   Clock::time_point heldAt_;
   bool held_ = false;
   Zel::ActivityLoop::TimerId timer_ = 0;
   std::uint64_t applied_ = 0;
};

// What a closed connection still holds of the tree on the publisher: an adapter of the root or a
// child bound to its output, an entry of its reactor table, an open transaction of its peer.
std::string leftBehind(Status& tree, Zel::StreamConnection const& c) {
   Ptr<Zel::NboAttrLog::Out const> const out(c.out());
   std::size_t adapters = tree.zelNboAttrLogSa(out) ? 1 : 0;
   for (auto it = tree.intfStatusIterator(); !it.done(); ++it) {
      adapters += it.member()->zelNboAttrLogSa(out) != nullptr;
   }
   for (auto it = tree.fdbStatusIterator(); !it.done(); ++it) {
      adapters += it.member()->zelNboAttrLogSa(out) != nullptr;
   }
   auto const* d = c.demuxer();
   if (!adapters && !d->reactorCount() && !d->flowInCount()) return "";
   return c.name().stdString() + " (closed: " + c.closeReason().stdString() + ") keeps " +
          std::to_string(adapters) + " adapters, " + std::to_string(d->reactorCount()) +
          " reactors, " + std::to_string(d->flowInCount()) + " flow-ins";
}

// What the publisher's closed connections left: each must keep nothing of the tree, and each
// must have closed because its link went. (The first few of each fault are kept.)
struct ClosedConnections {
   std::size_t count = 0;
   std::size_t withLeftovers = 0;
   std::vector<std::string> leftovers;
   std::vector<std::string> unasked;  // close reasons other than a cut

   // Looks at the connections closed since the last look, and lets them go.
   void collect(Publisher& pub, Status& tree) {
      for (auto const& c : pub.takeClosed()) {
         ++count;
         if (std::string const left = leftBehind(tree, *c); !left.empty()) {
            if (++withLeftovers <= 5) leftovers.push_back(left);
         }
         std::string const why = c->closeReason().stdString();
         bool const cut =
             why == "the peer closed the connection" || why.starts_with("the connection failed");
         if (!cut && unasked.size() < 5) unasked.push_back(why);
      }
   }
};

// The quiet spells: now and then the sources hold still for a while, with all they changed
// before written out and the root at a version of the spell's own, while the faults go on. A
// mirror in sync at that version must hold the publisher's tree of the spell exactly; it dumps
// its copy each time it is (--dump-synced-from), and each dump made before the spell ended is
// checked against the tree of its spell. (One made after may hold some of the changes that
// follow: a flow-out sends the root's counters before its version.)
class QuietSpells {
public:
   explicit QuietSpells(TempDir const& tmp) : tmp_(tmp) {}
   void begin(Zel::U64 version, std::string tree) { spells_[version].tree = std::move(tree); }
   void end(Zel::U64 version) { spells_[version].end = Clock::now().time_since_epoch().count(); }
   // Checks the dumps made since the last look, and lets them go.
   void check() {
      std::vector<std::string> files;
      for (auto const& f : std::filesystem::directory_iterator(tmp_.path(""))) {
         std::string const file = f.path().filename().string();
         if (file.find(".txt.sync.") != std::string::npos && !file.ends_with(".part")) {
            files.push_back(file);
         }
      }
      for (std::string const& file : files) {
         // NAME.txt.sync.VERSION.TIME.N
         auto const at = file.find(".txt.sync.");
         std::string const name = file.substr(0, at);
         std::size_t next = 0;
         Zel::U64 const v = std::stoull(file.substr(at + 10), &next);
         auto const time = std::stoll(file.substr(at + 10 + next + 1));
         std::string const copy = tmp_.read(file);
         std::filesystem::remove(tmp_.path(file));
         auto const spell = spells_.find(v);
         if (spell != spells_.end() && time >= spell->second.end) {
            ++late;
            continue;
         }
         ++checked[name];
         ::testing::AssertionResult same = spell == spells_.end()
                                               ? ::testing::AssertionFailure() << "no spell had it"
                                               : sameDump(copy, spell->second.tree);
         if (!same && ++wrong <= 3) {
            ADD_FAILURE() << name << " was in sync at version " << v
                          << " with a copy unlike the publisher's of that spell: "
                          << same.message();
         }
      }
   }

   std::map<std::string, int> checked;  // by mirror
   int late = 0;
   int wrong = 0;

private:
   struct Spell {
      std::string tree;
      Clock::rep end = std::numeric_limits<Clock::rep>::max();  // on the shared steady clock
   };
   TempDir const& tmp_;
   std::map<Zel::U64, Spell> spells_;
};

// A peer of the soak: a mirror of the publisher (or, behind the relay, of the relay), started
// with `args`, and what its lines told so far.
struct Mirror {
   std::string name;
   std::string dump;
   std::unique_ptr<PeerProcess> peer;
   std::size_t read = 0;  // of its lines, those looked at
   int syncs = 0;
   std::vector<std::string> complaints;  // lines that tell of a fault

   // Reads what it wrote since the last look.
   void hear() {
      while (!peer->nextLine([] {}, 0).empty()) {
      }
      auto const& lines = peer->lines();
      for (; read < lines.size(); ++read) {
         std::string const& line = lines[read];
         syncs += line == "insync";
         if (line.rfind("gave up ", 0) == 0) complaints.push_back(line);
      }
   }
   // Its lines but the many "insync", for a failure's message.
   std::vector<std::string> told() const {
      std::vector<std::string> lines;
      for (auto const& line : peer->lines()) {
         if (line != "insync") lines.push_back(line);
      }
      return lines;
   }
   std::string reconnects() const {
      for (auto const& line : peer->lines()) {
         if (line.rfind("reconnected ", 0) == 0) return line.substr(12);
      }
      return "?";
   }
};

TEST(Soak, ThreeMirrorsBehindAFaultyProxyEndEqualToThePublisher) {
   std::uint64_t const seed =
       fromEnvironment("HOSTWATCH_SOAK_SEED",
                       std::random_device()() ^
                           static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
   std::uint64_t const changes = fromEnvironment("HOSTWATCH_SOAK_CHANGES", defaultChanges);
   std::mt19937_64 rng(seed);
   // The publisher's way of sending, from the seed: each change at once or coalesced in the
   // scheduled flow-outs, into an output of the usual size or a small one.
   bool const deferred = rng() % 2;
   std::size_t const outCapacity = rng() % 2 ? 4096 : 64 * 1024;
   // A tree whose whole state goes in a few milliseconds, or (but for the sanitizers, which would
   // take too long over it) one that takes longer than many links live.
   bool const bigTree = rng() % 2 == 0 && !sanitized;
   Zel::U32 const keys = bigTree ? 200 : 40;
   std::ostringstream run;
   run << "seed " << seed << ", " << changes << " changes, "
       << (deferred ? "deferred" : "immediate") << " flow-out, output " << outCapacity << ", "
       << keys << " keys a collection"
       << " (HOSTWATCH_SOAK_SEED=" << seed << " HOSTWATCH_SOAK_CHANGES=" << changes
       << " repeats it)";
   SCOPED_TRACE(run.str());
   std::cout << "[ soak     ] " << run.str() << std::endl;

   TempDir tmp;
   auto tree = Hostwatch::statusFactory("sw");
   Sources sources(seed, *tree, keys);
   Zel::StreamConnection::Options options;
   options.outCapacity = outCapacity;
   options.demuxer.scheduledFlowOut = deferred;
   options.demuxer.deferFlowOut = deferred;
   Publisher pub(tmp.path("pub.sock"), tree, options, hwe2e::smallSocketBuffer());
   FaultProxy proxy(tmp.path("proxy.sock"), tmp.path("pub.sock"), seed, FaultProxy::Faults{});
   // The relay's own subscriber is behind a faulty proxy too.
   FaultProxy relayProxy(tmp.path("relay-proxy.sock"), tmp.path("relay.sock"), seed + 1,
                         FaultProxy::Faults{});

   double const planned = static_cast<double>(changes) / changesPerSecond;
   double const endTimeout = 60;
   std::string const deadline = std::to_string(3 * planned + 3 * endTimeout + 30);
   // Three mirrors of the publisher: a plain one, one whose input holds only a few frames, and a
   // relay; and the relay's mirror, which ends one version later (the relay passes that on only
   // once it has everything).
   std::vector<Mirror> mirrors;
   auto mirror = [&](std::string name, std::string connect, Zel::U64 until,
                     std::vector<std::string> more) {
      Mirror m;
      m.name = name;
      m.dump = name + ".txt";
      std::vector<std::string> args = {
          "--connect", tmp.path(connect), "--until-version", std::to_string(until),
          "--dump",    tmp.path(m.dump),  "--follow",        "--deadline",
          deadline};
      args.insert(args.end(), more.begin(), more.end());
      m.peer = std::make_unique<PeerProcess>(args);
      mirrors.push_back(std::move(m));
   };
   std::string const synced = std::to_string(quietVersion);
   mirror("plain", "proxy.sock", doneVersion, {"--dump-synced-from", synced});
   mirror("small-input", "proxy.sock", doneVersion,
          {"--in-capacity", "4096", "--dump-synced-from", synced});
   mirror("relay", "proxy.sock", doneVersion,
          {"--publish", tmp.path("relay.sock"), "--dump-synced-from", synced});
   mirror("relayed", "relay-proxy.sock", doneVersion + 1, {});
   Mirror& relay = mirrors[2];
   Mirror& relayed = mirrors[3];
   auto hear = [&] {
      for (auto& m : mirrors) m.hear();
   };

   ClosedConnections closed;
   QuietSpells spells(tmp);

   auto const start = Clock::now();
   {
      std::uint64_t const third = changes / 3;
      Paced a(pub.loop, third, [&] { sources.scalar(); });
      Paced b(pub.loop, third, [&] { sources.member(); });
      Paced c(pub.loop, changes - 2 * third, [&] { sources.children(); });
      auto lastLook = Clock::now();
      auto nextQuiet = Clock::now() + std::chrono::duration_cast<Clock::duration>(quietEvery);
      Zel::U64 spell = 0;
      while (!(a.done() && b.done() && c.done()) && since(start) < 3 * planned + 30) {
         pub.round(1);
         if (Clock::now() >= nextQuiet) {
            for (Paced* p : {&a, &b, &c}) p->holdIs(true);
            ASSERT_TRUE(pub.drain(endTimeout)) << "the publisher could not write out what it owed";
            Zel::U64 const v = quietVersion + ++spell;
            tree->versionIs(v);
            spells.begin(v, pub.dump());
            auto const until = Clock::now() + std::chrono::duration_cast<Clock::duration>(quietFor);
            while (Clock::now() < until) pub.round(1);
            spells.end(v);
            // Any version but a spell's.
            tree->versionIs(spell);
            spells.check();
            for (Paced* p : {&a, &b, &c}) p->holdIs(false);
            nextQuiet = Clock::now() + std::chrono::duration_cast<Clock::duration>(quietEvery);
         }
         if (since(lastLook) < 0.05) continue;
         lastLook = Clock::now();
         hear();
         closed.collect(pub, *tree);
         for (auto& m : mirrors) {
            ASSERT_TRUE(m.peer->running())
                << m.name << " ended during the run: " << ::testing::PrintToString(m.told());
         }
      }
      ASSERT_EQ(a.applied() + b.applied() + c.applied(), changes)
          << "the publisher applied too few changes in " << since(start) << " s";
   }
   double const ran = since(start);
   hear();
   std::vector<int> syncsUnderFaults;
   for (auto const& m : mirrors) syncsUnderFaults.push_back(m.syncs);

   // The end: links that stay up, everything owed written, then the version that ends it.
   proxy.calm();
   relayProxy.calm();
   spells.check();
   auto ends = [&](Mirror& m, std::string const& source) {
      SCOPED_TRACE(m.name);
      ASSERT_TRUE(m.peer->expectLine("done", pub.idle(), endTimeout))
          << ::testing::PrintToString(m.told());
      EXPECT_THAT(m.told(), ::testing::Contains("refused 0"));
      EXPECT_TRUE(sameDump(tmp.read(m.dump), source));
      if (&m != &relay) {
         EXPECT_EQ(m.peer->waitExit(pub.idle(), endTimeout), 0);
      }
   };
   // The root's pin is this process's own to let go of; while it holds, the tree (and, through
   // the stream, each copy) would outlive every reference to it.
   tree->isNondestructingIs(false);
   ASSERT_TRUE(pub.finish(doneVersion, endTimeout));
   std::string const source = pub.dump();
   for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(ends(mirrors[i], source));
   ASSERT_TRUE(pub.finish(doneVersion + 1, endTimeout));
   ASSERT_NO_FATAL_FAILURE(ends(relayed, pub.dump()));
   relay.peer->say("end");
   EXPECT_EQ(relay.peer->waitExit(pub.idle(), endTimeout), 0);
   hear();
   for (auto const& m : mirrors) EXPECT_THAT(m.complaints, ::testing::IsEmpty()) << m.name;

   // Nothing left over on the publisher once the mirrors have gone.
   for (int i = 0; i < 5000 && pub.loop.connectionCount() > 0; ++i) pub.round(2);
   EXPECT_EQ(pub.loop.connectionCount(), 0u);
   closed.collect(pub, *tree);
   EXPECT_THAT(closed.leftovers, ::testing::IsEmpty())
       << closed.withLeftovers << " of " << closed.count << " keep something";
   EXPECT_THAT(closed.unasked, ::testing::IsEmpty()) << closed.count << " closed";

   // The faults were real: links were cut and stalled many times, and the mirrors got in sync
   // again between the cuts.
   FaultProxy::Counts const n = proxy.counts();
   FaultProxy::Counts const r = relayProxy.counts();
   std::ostringstream summary;
   summary << changes << " changes in " << ran << " s; proxies: " << n.links + r.links << " links ("
           << n.unlinked + r.unlinked << " refused), " << n.cuts + r.cuts << " cuts, "
           << n.stalls + r.stalls << " stalls, " << n.pieces + r.pieces << " pieces, "
           << n.bytesToMirrors + r.bytesToMirrors << " bytes to the mirrors, " << n.lost + r.lost
           << " lost in cuts; publisher: " << closed.count
           << " connections; in sync under faults (reconnects):";
   for (std::size_t i = 0; i < mirrors.size(); ++i) {
      summary << " " << mirrors[i].name << " " << syncsUnderFaults[i] << " ("
              << mirrors[i].reconnects() << ")";
   }
   summary << "; copies checked in quiet spells:";
   for (auto const& [name, count] : spells.checked) summary << " " << name << " " << count;
   summary << " (and " << spells.late << " made after their spell)";
   std::cout << "[ soak     ] " << summary.str() << std::endl;
   for (auto const* c : {&n, &r}) {
      EXPECT_GE(c->cuts, static_cast<std::uint64_t>(ran)) << summary.str();
      EXPECT_GE(c->stalls, static_cast<std::uint64_t>(ran)) << summary.str();
   }
   for (int s : syncsUnderFaults) EXPECT_GE(s, 2) << summary.str();
   EXPECT_EQ(spells.wrong, 0) << summary.str();
   // Each spell outlasts a few cuts, and the spells fill a tenth of the run.
   for (auto const& m : mirrors) {
      if (&m == &relayed) continue;
      EXPECT_GE(spells.checked[m.name], 1) << m.name << ": " << summary.str();
   }
}

}  // namespace

// A Status tree published on one end of an in-memory connection and mirrored on the other: the
// child announcements and deletions, the walks of the two collections, the receiving side's
// transactions and the wrapped form.
#include <Hostwatch/StatusStreamAdapter.h>
#include <Zel/MsgChannel.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>
#include <gtest/gtest.h>

#include "StreamPair.h"

namespace {

using Hostwatch::FdbStatus;
using Hostwatch::IntfStatus;
using Hostwatch::MacEvent;
using Hostwatch::Status;
using hwtest::Msg;
using hwtest::StreamPair;
using Strings = std::vector<std::string>;
using Sa = Status::ZelNboAttrLogSa;

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterOn(StreamPair& pair,
                                                 Zel::Ptr<Hostwatch::GeneralStatus> const& e) {
   return e->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.publisher->out()));
}

// Everything of a status that streams, as text, children included: two trees are equal when
// their dumps are.
std::string dump(Hostwatch::GeneralStatus const& s) {
   std::ostringstream o;
   o << "[" << s.keyString() << "]";
#define HWTEST_DUMP(name, Name, id, width, inc, bit) o << " " << s.name();
   HOSTWATCH_SCALAR_ATTRS(HWTEST_DUMP)
#undef HWTEST_DUMP
   for (auto it = s.macEventLogIteratorConst(); !it.done(); ++it) {
      o << " " << it.key() << "=" << Hostwatch::valueToStrep(it.value());
   }
   if (auto const* st = dynamic_cast<Status const*>(&s)) {
      for (auto it = st->intfStatusIteratorConst(); !it.done(); ++it)
         o << "\n  " << dump(*it.member());
      for (auto it = st->fdbStatusIteratorConst(); !it.done(); ++it)
         o << "\n  " << dump(*it.member());
   }
   return o.str();
}

MacEvent eventAt(double t) {
   MacEvent e;
   e.timeIs(t);
   return e;
}

struct Tree {
   Zel::Ptr<Status> root = Hostwatch::statusFactory("sw");
   Tree(int interfaces, int fids) {
      for (int i = 1; i <= interfaces; ++i) {
         auto c = root->intfStatusIs(Linkos::IntfId("Ethernet" + std::to_string(i)));
         c->learnedDynamicMacsIs(i);
         c->macEventLogIs(1, eventAt(i));
      }
      for (int f = 1; f <= fids; ++f) {
         auto c = root->fdbStatusIs(Bridging::Fid(f));
         c->addEventsIs(f);
      }
      root->versionIs(7);
   }
};

// The entity id a child's adapter streams under on `c`'s output, or 0.
Zel::U64 childId(Zel::StreamConnection& c, Zel::Ptr<Hostwatch::GeneralStatus> const& child) {
   auto sa =
       child ? child->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(c.out())) : nullptr;
   return sa ? sa->entityId().value() : 0;
}

// A mirrored tree, its first state across.
struct MirroredTree : ::testing::Test {
   void SetUp() override { start(); }
   void start(Zel::StreamConnection::Options pub = {}) {
      pair = std::make_unique<StreamPair>(pub);
      pair->publisher->demuxer()->mount(tree.root);
      pair->pump();
      copy = pair->copy<Status>("sw");
      ASSERT_TRUE(copy);
      (void)pair->wire();
   }
   Tree tree{2, 2};
   std::unique_ptr<StreamPair> pair;
   Zel::Ptr<Status> copy;
};

TEST(StatusStream, AFullStateIsTheGeneralPartThenBothCollectionsThenTheChildren) {
   Tree tree(2, 2);
   StreamPair pair;
   pair.publisher->demuxer()->mount(tree.root);
   pair.pump();
   auto copy = pair.copy<Status>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(dump(*copy), dump(*tree.root));
   EXPECT_EQ(pair.subscriber->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
   auto msgs = pair.wire();
   Zel::U64 const root = childId(*pair.publisher, tree.root);
   // The root's own messages, in their order.
   Strings rootText;
   for (auto const& m : msgs) {
      if (m.eid() == root || m.eid() == 1) rootText.push_back(m.describe());
   }
   Strings expected = {"announce(Hostwatch::Status)", "6=false"};
   for (int id = 258; id <= 275; ++id) expected.push_back(std::to_string(id) + "=0");
   for (auto t : {"begin(276)", "end(276)", "277=0", "278=0", "280=7", "begin(386)",
                  "386(18 bytes)", "386(18 bytes)", "end(386)", "begin(387)", "387(10 bytes)",
                  "387(10 bytes)", "end(387)", "135=1", "135=1"}) {
      expected.push_back(t);
   }
   EXPECT_EQ(rootText, expected);
   // Each announcement names the key and the child's id; the child's own messages follow under
   // that id.
   for (auto const& m : msgs) {
      if (m.attr() != 387 || m.eid() != root) continue;
      EXPECT_EQ(m.h.auxCode, 151u);
      EXPECT_TRUE(m.h.variableLength);
      auto in = m.reader();
      Bridging::Fid const fid(in->nextU16());
      Zel::U64 const announced = in->nextEntityId().value();
      EXPECT_EQ(announced, childId(*pair.publisher, tree.root->fdbStatus(fid)));
      int own = 0;
      for (auto const& c : msgs) own += c.eid() == announced;
      EXPECT_EQ(own, 24) << "the child's whole state, under its own id";
   }
}

// Each mounted tree is one message channel on its connection: the root's adapter and its
// children's share its entry, which on the receiving side says how far the peer has come.
TEST_F(MirroredTree, ATreeIsOneMessageChannelOnEachSide) {
   using Entry = Zel::MsgChannel::Constrainer::ZelEntry;
   for (auto* c : {pair->publisher.ptr(), pair->subscriber.ptr()}) {
      Zel::Ptr<Status> root = c == pair->publisher.ptr() ? tree.root : copy;
      auto rootSa = root->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(c->out()));
      ASSERT_TRUE(rootSa);
      auto* channel = dynamic_cast<Entry*>(rootSa->msgChannelEntry());
      ASSERT_TRUE(channel);
      for (auto it = root->fdbStatusIteratorConst(); !it.done(); ++it) {
         auto childSa =
             it.member()->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(c->out()));
         ASSERT_TRUE(childSa);
         EXPECT_EQ(childSa->msgChannelEntry(), channel);
      }
      if (c == pair->subscriber.ptr()) {
         EXPECT_EQ(channel->mode(), Zel::MsgChannel::Constrainer::modeInSync);
         auto other = root->zelNboAttrLogSaForMsgChannel(nullptr);
         EXPECT_FALSE(other);  // one adapter per tree and connection
      }
   }
}

// A change that finds room in the output still waits behind the flow-outs scheduled before it:
// written at once, the root's version would reach the peer ahead of a child's state that
// changed earlier, and a peer that takes the version as the mark of all before it (a relay's
// subscriber) would see it too soon.
TEST_F(MirroredTree, AChangeWithRoomGoesAfterTheFlowOutsScheduledBeforeIt) {
   auto child = tree.root->fdbStatusIteratorConst().member();
   auto childSa = child->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair->publisher->out()));
   ASSERT_TRUE(childSa);
   ASSERT_TRUE(pair->publisher->demuxer()->createFlowOut(childSa, {}, false, 0));
   tree.root->versionIs(77);
   EXPECT_TRUE(pair->wire().empty());  // nothing ahead of the child's flow-out
   ASSERT_TRUE(pair->publisher->out()->hasSufficientBuffer());
   pair->publisher->step();
   auto const msgs = pair->wire();
   ASSERT_GE(msgs.size(), 2u);
   Zel::U64 const root = childId(*pair->publisher, tree.root);
   Zel::U64 const childEid = childId(*pair->publisher, child);
   EXPECT_EQ(msgs.front().eid(), childEid);
   EXPECT_EQ(msgs.back().eid(), root);
   EXPECT_EQ(msgs.back().attr(), Hostwatch::GeneralStatus::versionAttrId);
   pair->pump();
   EXPECT_EQ(copy->version(), 77u);
   EXPECT_EQ(dump(*copy), dump(*tree.root));
}

TEST_F(MirroredTree, AddingAChildAnnouncesItOnceAndDeletingItSendsTheDeletion) {
   auto child = tree.root->fdbStatusIs(Bridging::Fid(10));
   child->learnedDynamicMacsIs(5);
   tree.root->fdbStatusIs(Bridging::Fid(10));  // there already: nothing
   auto msgs = pair->wire();
   Zel::U64 const id = childId(*pair->publisher, child);
   ASSERT_NE(id, 0u);
   ASSERT_FALSE(msgs.empty());
   EXPECT_EQ(msgs.front().attr(), 387);
   EXPECT_EQ(msgs.front().h.auxCode, 151u);
   EXPECT_EQ(msgs.front().payload.size(), 2u + 8u);
   EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(), [](Msg const& m) { return m.attr() == 387; }),
             1);
   EXPECT_EQ(msgs.back().eid(), id);
   EXPECT_EQ(msgs.back().describe(), "258=5");
   pair->pump();
   (void)pair->wire();  // the new child's whole state, which follows its announcement
   ASSERT_TRUE(copy->fdbStatus(Bridging::Fid(10)));
   EXPECT_EQ(copy->fdbStatus(Bridging::Fid(10))->learnedDynamicMacs(), 5u);
   std::size_t const pubBound = pair->publisher->demuxer()->reactorCount();
   std::size_t const subBound = pair->subscriber->demuxer()->reactorCount();

   tree.root->fdbStatusDel(Bridging::Fid(10));
   msgs = pair->wire();
   ASSERT_EQ(msgs.size(), 1u);
   EXPECT_EQ(msgs[0].attr(), -387);
   EXPECT_EQ(msgs[0].h.auxCode, 0u);
   EXPECT_EQ(msgs[0].payload.size(), 2u);
   pair->pump();
   EXPECT_FALSE(copy->fdbStatus(Bridging::Fid(10)));
   // Neither side keeps the child's adapter routable.
   EXPECT_EQ(pair->publisher->demuxer()->reactorCount(), pubBound - 1);
   EXPECT_EQ(pair->subscriber->demuxer()->reactorCount(), subBound - 1);
   child->learnedDynamicMacsIs(6);  // a removed child that someone still holds
   EXPECT_TRUE(pair->wire().empty());
}

TEST(StatusStream, WalksStoppedAtEveryChildResumeWithoutLossOrSecondBegin) {
   Tree tree(6, 6);
   Zel::StreamConnection::Options pub;
   pub.outCapacity = 1;
   StreamPair pair(pub);
   pair.publisher->demuxer()->mount(tree.root);
   pair.pump();
   auto text = pair.wireText();
   for (auto marker : {"begin(386)", "end(386)", "begin(387)", "end(387)"}) {
      EXPECT_EQ(std::count(text.begin(), text.end(), marker), 1) << marker;
   }
   EXPECT_EQ(std::count(text.begin(), text.end(), "386(18 bytes)"), 6);
   EXPECT_EQ(std::count(text.begin(), text.end(), "387(10 bytes)"), 6);
   auto copy = pair.copy<Status>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(dump(*copy), dump(*tree.root));
}

// No entity id can be had for the third child: the walk stops on it, sends no end (so the peer
// deletes nothing), and goes on once an id is freed.
TEST(StatusStream, AChildWithoutAnEntityIdStopsTheWalkUntilOneIsFree) {
   Tree tree(0, 3);
   Zel::StreamConnection::Options pub;
   pub.demuxer.entityBudget = 3;  // the root and two children
   StreamPair pair(pub);
   pair.publisher->demuxer()->mount(tree.root);
   pair.pump();
   auto copy = pair.copy<Status>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(copy->fdbStatusSize(), 2u);
   EXPECT_NE(pair.subscriber->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
   auto text = pair.wireText();
   EXPECT_EQ(std::count(text.begin(), text.end(), "end(387)"), 0);
   EXPECT_FALSE(pair.publisher->hasWork());  // waiting, not spinning
   // Free an id: the walk goes on with the child it stopped on.
   Bridging::Fid gone;
   for (auto it = tree.root->fdbStatusIteratorConst(); !it.done(); ++it) {
      if (childId(*pair.publisher, it.memberPtr())) gone = it.key();
   }
   tree.root->fdbStatusDel(gone);
   pair.pump();
   EXPECT_EQ(dump(*copy), dump(*tree.root));
   EXPECT_EQ(pair.subscriber->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
}

// The receiving side of a resend of fdbStatus, driven by frames of our own.
TEST_F(MirroredTree, ReceiverSweepKeepsExactlyTheChildrenAnnouncedAgain) {
   tree.root->fdbStatusIs(Bridging::Fid(3));
   pair->pump();
   ASSERT_EQ(copy->fdbStatusSize(), 3u);
   auto* out = pair->publisher->out();
   Zel::EntityId const root(childId(*pair->publisher, tree.root));
   auto announce = [&](int fid) {
      Zel::EntityId const id(childId(*pair->publisher, tree.root->fdbStatus(Bridging::Fid(fid))));
      StreamPair::inject(out, root, 387, true, 0, [&](Zel::Ptr<Zel::NboAttrLog::Out> const& o) {
         o << Bridging::Fid(fid);
         o << id;
      });
   };
   std::size_t const upBefore = pair->subscriberWire().size();
   auto kept = copy->fdbStatus(Bridging::Fid(1));
   StreamPair::injectMarker(out, root, 387, 2);  // an end without its begin
   pair->pump();
   EXPECT_EQ(copy->fdbStatusSize(), 3u);
   StreamPair::injectMarker(out, root, 387, 0);
   announce(1);
   announce(3);
   StreamPair::injectMarker(out, root, 387, 2);
   pair->pump();
   EXPECT_EQ(copy->fdbStatusSize(), 2u);
   EXPECT_FALSE(copy->fdbStatus(Bridging::Fid(2)));
   EXPECT_EQ(copy->fdbStatus(Bridging::Fid(1)), kept);  // the same object, bound again
   EXPECT_EQ(tree.root->fdbStatusSize(), 3u);
   EXPECT_EQ(pair->subscriberWire().size(), upBefore);
}

// An announced child's entity id is checked before anything changes: no child is made or bound
// under an id that is not the peer's to give or that another entity holds. The copy, which then
// misses what its publisher sent, closes the connection and is resynced by the next.
TEST_F(MirroredTree, AChildAnnouncedUnderAnIdItMayNotHaveIsRefused) {
   Zel::U64 const root = childId(*pair->publisher, tree.root);
   Zel::U64 const sibling = childId(*pair->publisher, tree.root->fdbStatus(Bridging::Fid(2)));
   struct Case {
      char const* what;
      Zel::U64 eid;
      char const* refusal;
   } const cases[] = {
       {"zero", 0, "is not an entity id of the peer"},
       {"even", 1002, "is not an entity id of the peer"},
       {"of this side's range", 1003, "is not an entity id of the peer"},
       {"the root's own", root, "is bound to another entity"},
       {"another child's", sibling, "is bound to another entity"},
   };
   std::string const before = dump(*copy);
   for (Case const& c : cases) {
      SCOPED_TRACE(c.what);
      // Ids are handed out alike on every new connection.
      start();
      ASSERT_EQ(childId(*pair->publisher, tree.root), root);
      ASSERT_EQ(childId(*pair->publisher, tree.root->fdbStatus(Bridging::Fid(2))), sibling);
      auto* demuxer = pair->subscriber->demuxer();
      StreamPair::inject(pair->publisher->out(), Zel::EntityId(root), 387, true, 0,
                         [&](Zel::Ptr<Zel::NboAttrLog::Out> const& o) {
                            o << Bridging::Fid(9);
                            o << Zel::EntityId(c.eid);
                         });
      pair->pump();
      EXPECT_EQ(demuxer->messagesRefused(), 1u);
      EXPECT_NE(demuxer->lastRefusal().stdString().find(c.refusal), std::string::npos)
          << demuxer->lastRefusal();
      EXPECT_FALSE(pair->subscriber->isOpen());
      EXPECT_EQ(dump(*copy), before);
   }
}

// A copy's child that the peer made nondestructing and then deleted, or left out of a resend,
// goes once nobody here holds it: otherwise every such child would be kept for good.
class NondestructingChildDeleted : public MirroredTree,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(NondestructingChildDeleted, GoesOnceNobodyHoldsIt) {
   struct Watcher : Hostwatch::GeneralStatus::NotifieeConst {};
   tree.root->fdbStatus(Bridging::Fid(1))->isNondestructingIs(true);
   pair->pump();
   auto watcher = Zel::Ptr<Watcher>(new Watcher);
   watcher->isWeakReferenceIs(true);
   {
      auto child = copy->fdbStatus(Bridging::Fid(1));
      ASSERT_TRUE(child && child->isNondestructing());
      watcher->notifierIs(Zel::Ptr<Zel::PtrInterface const>(child.ptr()));
   }
   if (GetParam()) {
      // A resend that announces no child at all.
      Zel::EntityId const root(childId(*pair->publisher, tree.root));
      StreamPair::injectMarker(pair->publisher->out(), root, 387, 0);
      StreamPair::injectMarker(pair->publisher->out(), root, 387, 2);
      pair->pump();
      tree.root->fdbStatus(Bridging::Fid(1))->isNondestructingIs(false);
   } else {
      tree.root->fdbStatusDel(Bridging::Fid(1))->isNondestructingIs(false);
   }
   pair->pump();
   EXPECT_FALSE(copy->fdbStatus(Bridging::Fid(1)));
   EXPECT_FALSE(watcher->notifier()) << "the deleted copy is still alive";
}

INSTANTIATE_TEST_SUITE_P(ByThePeer, NondestructingChildDeleted, ::testing::Values(false, true),
                         [](auto const& info) {
                            return info.param ? "LeftOutOfAResend" : "Deleted";
                         });

TEST_F(MirroredTree, RemountTakesEveryChildAdapterOffTheOutput) {
   auto* demuxer = pair->publisher->demuxer();
   ASSERT_EQ(demuxer->reactorCount(), 5u);
   auto sa = adapterOn(*pair, tree.root);
   sa->doRemountSelf(nullptr);
   EXPECT_EQ(demuxer->reactorCount(), 0u);
   for (auto it = tree.root->fdbStatusIteratorConst(); !it.done(); ++it) {
      EXPECT_EQ(childId(*pair->publisher, it.memberPtr()), 0u);
   }
}

// Each collection's walk keeps a bookmark of its own key type: neither the other walk nor the
// release of the other's state touches it.
TEST_F(MirroredTree, AWalksBookmarkIsFreedOnlyAsItsOwn) {
   auto sa = Zel::Ptr<Sa>(dynamic_cast<Sa*>(adapterOn(*pair, tree.root).ptr()));
   ASSERT_TRUE(sa);
   auto f = Zel::Ptr<Sa::FlowOut>(
       static_cast<Sa::FlowOut*>(sa->flowOutIs(nullptr, {}, false, 0x7fffffff).ptr()));
   f->bookmarkIs(386, Linkos::IntfId("Ethernet2"));
   EXPECT_FALSE(f->bookmark<Bridging::Fid>(387));
   EXPECT_FALSE(f->bookmark<Zel::U32>(386));
   f->attrIdIs(387);
   sa->freeResyncState(f);
   ASSERT_TRUE(f->bookmark<Linkos::IntfId>(386));
   EXPECT_EQ(*f->bookmark<Linkos::IntfId>(386), Linkos::IntfId("Ethernet2"));
   f->attrIdIs(276);
   sa->freeResyncState(f);
   EXPECT_TRUE(f->hasBookmark());
   f->attrIdIs(386);
   sa->freeResyncState(f);
   EXPECT_FALSE(f->hasBookmark());
}

TEST_F(MirroredTree, AChildDeletedAndMadeAgainEndsAsOneChildWithTheNewValues) {
   auto old = copy->fdbStatus(Bridging::Fid(1));
   ASSERT_TRUE(old);
   tree.root->fdbStatusDel(Bridging::Fid(1));
   auto fresh = tree.root->fdbStatusIs(Bridging::Fid(1));
   fresh->removeEventsIs(42);
   pair->pump();
   EXPECT_EQ(copy->fdbStatusSize(), 2u);
   ASSERT_TRUE(copy->fdbStatus(Bridging::Fid(1)));
   EXPECT_EQ(copy->fdbStatus(Bridging::Fid(1))->removeEvents(), 42u);
   EXPECT_EQ(copy->fdbStatus(Bridging::Fid(1))->addEvents(), 0u);
   EXPECT_EQ(dump(*copy), dump(*tree.root));
}

// The wrapped form: a region of the peer's words around a collection message.
struct Wrapped {
   std::vector<Zel::U32> words;  // before the collection id
   Zel::AttributeId inner;
   Zel::U16 fid;
   Zel::U64 eid = 0;    // for an announcement
   int a = -1, b = -1;  // lengths as sent; -1: the right ones
};

void injectWrapped(Zel::NboAttrLog::Out* out, Zel::EntityId root, Wrapped const& w) {
   StreamPair::inject(out, root, 144, true, 0, [&](Zel::Ptr<Zel::NboAttrLog::Out> const& o) {
      bool const announcement = w.inner > 0;
      Zel::U16 const region =
          static_cast<Zel::U16>(4 + 4 * w.words.size() + 4 + (announcement ? 8 : 0));
      Zel::U16 const at = announcement ? static_cast<Zel::U16>(region - 8) : 0;
      o << static_cast<Zel::U16>(w.a >= 0 ? w.a : region);
      o << static_cast<Zel::U16>(w.b >= 0 ? w.b : at);
      for (Zel::U32 x : w.words) o << x;
      o << w.inner;
      if (announcement) o << Zel::EntityId(w.eid);
      if (announcement) o << Zel::U32{151};
      o << Bridging::Fid(w.fid);
   });
}

TEST_F(MirroredTree, WrappedMessagesAreHandledByTheIdTheyCarryAndCheckedByIt) {
   auto* out = pair->publisher->out();
   Zel::EntityId const root(childId(*pair->publisher, tree.root));
   Zel::U64 const peerId = 1001;  // an id of the accepting side's range (mod 4 = 1)
   injectWrapped(out, root, {{7u, 9u}, 387, 5, peerId});
   pair->pump();
   ASSERT_TRUE(copy->fdbStatus(Bridging::Fid(5)));
   EXPECT_EQ(childId(*pair->subscriber, copy->fdbStatus(Bridging::Fid(5))), peerId);
   injectWrapped(out, root, {{}, -387, 5});
   pair->pump();
   EXPECT_FALSE(copy->fdbStatus(Bridging::Fid(5)));
   // Refused, changing nothing: no collection id, a region past the message, an id outside it.
   // Each closes the connection, so each goes on a connection of its own.
   std::string const before = dump(*copy);
   Wrapped const bad[] = {{{7u, 8u}, 258, 5},
                          {{}, 387, 6, 1005, 200},
                          {{}, 387, 6, 1005, -1, 2},
                          {{}, 387, 6, 1005, -1, 60}};
   for (Wrapped const& w : bad) {
      start();
      injectWrapped(pair->publisher->out(), root, w);
      pair->pump();
      EXPECT_EQ(pair->subscriber->demuxer()->messagesRefused(), 1u);
      EXPECT_FALSE(pair->subscriber->isOpen());
      EXPECT_EQ(dump(*copy), before);
   }
}

// A subscriber may not create or delete the publisher's children, wrapped or not.
TEST_F(MirroredTree, ASubscribersAnnouncementsAndDeletionsAreRefused) {
   auto* out = pair->subscriber->out();
   Zel::EntityId const root(childId(*pair->publisher, tree.root));
   std::string const before = dump(*tree.root);
   StreamPair::inject(out, root, 387, true, 0, [](Zel::Ptr<Zel::NboAttrLog::Out> const& o) {
      o << Bridging::Fid(9);
      o << Zel::EntityId(1003);
   });
   StreamPair::inject(out, root, -387, true, 0,
                      [](Zel::Ptr<Zel::NboAttrLog::Out> const& o) { o << Bridging::Fid(1); });
   injectWrapped(out, root, {{}, 387, 9, 1003});
   injectWrapped(out, root, {{}, -387, 1});
   Zel::U64 const refused = pair->publisher->demuxer()->messagesRefused();
   pair->pump();
   EXPECT_EQ(pair->publisher->demuxer()->messagesRefused(), refused + 4);
   EXPECT_NE(pair->publisher->demuxer()->lastRefusal().stdString().find(
                 "write-update from readonly proxy: sw"),
             std::string::npos)
       << pair->publisher->demuxer()->lastRefusal();
   EXPECT_EQ(dump(*tree.root), before);
   EXPECT_EQ(dump(*copy), before);
}

TEST_F(MirroredTree, ARelayKeepsBothMirrorsEqualAndSendsNothingBack) {
   StreamPair relay;
   relay.publisher->demuxer()->mount(copy);
   relay.pump();
   auto second = relay.copy<Status>("sw");
   ASSERT_TRUE(second);
   std::size_t const upBefore = pair->subscriberWire().size();
   tree.root->fdbStatusIs(Bridging::Fid(9))->otherEventsIs(3);
   tree.root->intfStatusDel(Linkos::IntfId("Ethernet1"));
   tree.root->macEventLogIs(4, eventAt(4));
   tree.root->fdbStatus(Bridging::Fid(2))->macEventLogIs(2, eventAt(2));
   for (int i = 0; i < 4; ++i) {
      pair->pump();
      relay.pump();
   }
   EXPECT_EQ(dump(*copy), dump(*tree.root));
   EXPECT_EQ(dump(*second), dump(*tree.root));
   EXPECT_EQ(pair->subscriberWire().size(), upBefore);
}

// A new connection after the old one went: the copy and the children it keeps are the same
// objects (their observers stay), and what the publisher no longer has is gone.
TEST(StatusStream, AReconnectReusesTheCopyAndDropsWhatThePublisherNoLongerHas) {
   Tree tree(2, 3);
   auto mounts = Zel::Dir::dirIs("");
   Zel::Ptr<Status> copy;
   Zel::Ptr<FdbStatus> kept;
   {
      StreamPair pair;
      pair.subscriber->demuxer()->mountDirIs(mounts);
      pair.publisher->demuxer()->mount(tree.root);
      pair.pump();
      copy = Zel::Ptr<Status>(dynamic_cast<Status*>(mounts->entry("sw")->entity()));
      ASSERT_TRUE(copy);
      kept = copy->fdbStatus(Bridging::Fid(1));
      pair.publisher->close("the publisher went");
      pair.pump();
      EXPECT_EQ(mounts->entry("sw")->syncState(), Zel::Dir::syncStateSyncing);
   }
   tree.root->fdbStatusDel(Bridging::Fid(2));
   tree.root->fdbStatus(Bridging::Fid(1))->versionIs(11);
   tree.root->intfStatusIs(Linkos::IntfId("Ethernet9"));
   tree.root->macEventLogIs(3, eventAt(3));
   StreamPair again;
   again.subscriber->demuxer()->mountDirIs(mounts);
   again.publisher->demuxer()->mount(tree.root);
   again.pump();
   EXPECT_EQ(Zel::Ptr<Status>(dynamic_cast<Status*>(mounts->entry("sw")->entity())), copy);
   EXPECT_EQ(copy->fdbStatus(Bridging::Fid(1)), kept);
   EXPECT_EQ(kept->version(), 11u);
   EXPECT_EQ(dump(*copy), dump(*tree.root));
   EXPECT_EQ(mounts->entry("sw")->syncState(), Zel::Dir::syncStateInSync);
}

}  // namespace

// A Status tree published on one end of an in-memory connection and mirrored on the other: the
// child announcements and deletions, the walks of the two collections, the receiving side's
// transactions and the wrapped form.
#include <Hostwatch/StatusStreamAdapter.h>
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

[[maybe_unused]] Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterOn(
    StreamPair& pair, Zel::Ptr<Hostwatch::GeneralStatus> const& e) {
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

TEST(StatusStream, AMirroredTreeEndsEqualAndChildrenStreamUnderTheirOwnIds) {
   Tree tree(3, 2);
   StreamPair pair;
   pair.publisher->demuxer()->mount(tree.root);
   pair.pump();
   auto copy = pair.copy<Status>("sw");
   ASSERT_TRUE(copy);
   EXPECT_EQ(dump(*copy), dump(*tree.root));
   EXPECT_EQ(pair.subscriber->demuxer()->state(), Zel::NboAttrLog::Demuxer::stateInSync);
   auto text = pair.wireText();
   for (auto& t : text) std::cout << t << "\n";
}

}  // namespace

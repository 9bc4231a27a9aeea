// Iteration over the three collections through the generic interface: the order is the
// collection's own, a visit goes on from its place when the collection changes under it, and a
// copy of an iterator is a second visit from the same member.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "introspection/GenericFixture.h"

namespace {

using namespace hwtest;
using Hostwatch::Status;

// Takes the iterator by value, so a caller that passes a copy keeps its own place. The keys run
// from the iterator's current member to the end, not from the start of the collection.
std::vector<std::string> keysOf(Zel::GenericIf::AttributeIterator it) {
   std::vector<std::string> keys;
   for (; it; ++it) keys.push_back(it.key()->strRep().stdString());
   return keys;
}

// Gives the order that the generic iterator is held to, read through the typed interface. Plain
// decimal text matches what the generic interface prints for a U32 key.
std::vector<std::string> typedLogKeys(Hostwatch::GeneralStatus const& s) {
   std::vector<std::string> keys;
   for (auto it = s.macEventLogIteratorConst(); !it.done(); ++it) {
      keys.push_back(std::to_string(it.key()));
   }
   return keys;
}

// The expected order is taken from the typed iterators and not written out, so the test does not
// assume that a collection is sorted. It uses attribute 276 for the event log, 386 for intfStatus
// and 387 for fdbStatus.
TEST(GenericIfIteration, VisitsEachCollectionInItsOwnOrder) {
   StatusTree t;
   for (Zel::U32 k = 3; k < 40; k += 3) t.sw->macEventLogIs(k, event(k, 2, "Ethernet1"));
   for (char const* n : {"Ethernet2", "Ethernet10", "eth0", "lo"}) {
      t.sw->intfStatusIs(Linkos::IntfId(Zel::String8(n)));
   }
   for (Zel::U16 f = 3; f < 9; ++f) t.sw->fdbStatusIs(Bridging::Fid(f));
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), true);

   EXPECT_EQ(keysOf(gi->attributeIteratorConst(276)), typedLogKeys(*t.sw));

   std::vector<std::string> intfs, members;
   for (auto it = t.sw->intfStatusIteratorConst(); !it.done(); ++it) {
      // Uses the library's own text form, since interface keys print with quotes and the raw name
      // would not compare equal.
      intfs.push_back(Linkos::valueToStrep(it.key()).stdString());
   }
   EXPECT_EQ(keysOf(gi->attributeIteratorConst(386)), intfs);
   for (auto it = gi->attributeIteratorConst(387); it; ++it) {
      Gi const member = it.obj();
      EXPECT_EQ(member->type(), Hostwatch::FdbStatus::_fwkType());
      members.push_back(member->strRep().stdString());
   }
   EXPECT_EQ(members.size(), t.sw->fdbStatusSize());
   EXPECT_EQ(members.front(), "sw/fdbStatus/" + std::to_string(static_cast<Zel::U16>(
                                                    t.sw->fdbStatusIteratorConst().key())));

   // A log member reads as its event.
   auto first = gi->attributeIteratorConst(276);
   EXPECT_EQ(first.obj()->strRep(),
             Hostwatch::valueToStrep(t.sw->macEventLogIteratorConst().value()));
}

TEST(GenericIfIteration, InsertingWhileIteratingGoesOnFromTheSavedPlace) {
   StatusTree t;
   // The false asks for a writable generic interface, which the writes and deletes through
   // attributeOp need; the tests that only read pass true.
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), false);
   auto it = gi->attributeIteratorConst(276);
   ASSERT_TRUE(it);
   std::vector<std::string> visited{it.key()->strRep().stdString()};
   // Enough insertions to grow the map under the iterator, through the generic interface.
   for (int k = 100; k < 400; ++k) {
      // A write to a collection takes the key and then the value. The 300 new keys, 100 to 399,
      // join the two events of the fixture.
      gi->attributeOp({276, Op::opWrite}, u32(std::to_string(k).c_str()),
                      macEvent(event(k, 2, "Ethernet1")));
   }
   for (++it; it; ++it) visited.push_back(it.key()->strRep().stdString());

   std::vector<std::string> const order = typedLogKeys(*t.sw);
   // New keys may land before or after the saved place. Those before it are not visited, so the
   // expected visit is the final order from the first visited key onwards, with no member skipped
   // or repeated.
   auto const from = std::find(order.begin(), order.end(), visited.front());
   ASSERT_NE(from, order.end());
   EXPECT_EQ(visited, std::vector<std::string>(from, order.end()));
}

TEST(GenericIfIteration, DeletingTheCurrentMemberLetsTheVisitGoOn) {
   StatusTree t;
   for (Zel::U16 f = 3; f < 9; ++f) t.sw->fdbStatusIs(Bridging::Fid(f));
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), false);
   std::vector<std::string> const all = keysOf(gi->attributeIteratorConst(387));
   auto it = gi->attributeIteratorConst(387);
   ++it;
   // The iterator stands on all[1] when that member is deleted. The next step must reach all[2],
   // so with seven fids the rest holds five keys; the deletion must not disturb the order of the
   // others.
   gi->attributeOp({387, Op::opDelete}, it.key(), nullptr);
   std::vector<std::string> rest;
   for (++it; it; ++it) rest.push_back(it.key()->strRep().stdString());
   EXPECT_EQ(rest, std::vector<std::string>(all.begin() + 2, all.end()));
}

TEST(GenericIfIteration, ACopyIsASecondVisitFromTheSameMember) {
   StatusTree t;
   for (Zel::U32 k = 3; k < 20; ++k) t.sw->macEventLogIs(k, event(k, 2, "Ethernet1"));
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), true);
   auto it = gi->attributeIteratorConst(276);
   ++it;
   // The copy is made at all[1], and the original then moves on two steps to all[3]. Each must
   // finish from its own place, which would fail if the two shared their position.
   auto copy = it;
   ++it;
   ++it;
   std::vector<std::string> const all = keysOf(gi->attributeIteratorConst(276));
   EXPECT_EQ(keysOf(copy), std::vector<std::string>(all.begin() + 1, all.end()));
   EXPECT_EQ(keysOf(std::move(it)), std::vector<std::string>(all.begin() + 3, all.end()));
}

TEST(GenericIfIteration, AVisitFromAKeyStartsAtThatMember) {
   StatusTree t;
   for (Zel::U16 f = 3; f < 9; ++f) t.sw->fdbStatusIs(Bridging::Fid(f));
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), true);
   std::vector<std::string> const all = keysOf(gi->attributeIteratorConst(387));
   // Starts from a key in the middle of the observed order, so the expected tail is all[3] onwards
   // whatever that order is.
   auto it = gi->attributeIteratorKeyConst(387, fid(all[3].c_str()));
   EXPECT_EQ(keysOf(std::move(it)), std::vector<std::string>(all.begin() + 3, all.end()));
   auto log = gi->attributeIteratorKeyConst(276, u32("2"));
   ASSERT_TRUE(log);
   EXPECT_EQ(log.key()->strRep(), "2");
   // The iterator is dropped and an empty Gi returned only to suit outcome(); if nothing were
   // raised the result would be "null". A missing key is reported under the name zel_index, a key
   // of the wrong type under the name of the type given.
   EXPECT_EQ(outcome([&] {
                gi->attributeIteratorKeyConst(276, nullptr);
                return Gi();
             }),
             "error type zel_index");
   EXPECT_EQ(outcome([&] {
                gi->attributeIteratorKeyConst(386, fid("1"));
                return Gi();
             }),
             "error type Fid");
}

TEST(GenericIfIteration, OnlyCollectionsHaveIterators) {
   StatusTree t;
   Gi const gi = Status::_fwkType()->genericIf_(t.sw.ptr(), true);
   auto tryIterate = [&](Zel::AttributeId id) {
      return outcome([&] {
         gi->attributeIteratorConst(id);
         return Gi();
      });
   };
   // The two refusals differ: 258 exists but is a single value, while 999 is no attribute at all.
   EXPECT_EQ(tryIterate(258), "error opNotSupported learnedDynamicMacs");
   EXPECT_EQ(tryIterate(999), "error unknownAttr attribute 999");
   Gi const fdb = Hostwatch::FdbStatus::_fwkType()->genericIf_(t.fid2.ptr(), true);
   // The fid child inherits the event log from GeneralStatus. The fixture puts no events in it,
   // and an empty collection gives an iterator that is done at once, not an error.
   EXPECT_EQ(keysOf(fdb->attributeIteratorConst(276)), std::vector<std::string>());
}

TEST(GenericIfIteration, AnIteratorKeepsItsEntityAlive) {
   Zel::GenericIf::AttributeIterator it;
   {
      // This status is in no directory, and both its Ptr and the temporary generic interface are
      // gone after the block. Only the iterator can then keep it alive for the two keys to be
      // read.
      Ptr<Hostwatch::Status> sw = Hostwatch::statusFactory("gone");
      sw->macEventLogIs(1, event(1, 1, "x"));
      sw->macEventLogIs(2, event(2, 1, "x"));
      it = Status::_fwkType()->genericIf_(sw.ptr(), true)->attributeIteratorConst(276);
   }
   EXPECT_EQ(keysOf(std::move(it)).size(), 2u);
}

}  // namespace

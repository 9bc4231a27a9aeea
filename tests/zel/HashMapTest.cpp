/*
 * Exercises a hash map whose members carry their own link, with a traits type that tells the map
 * how to hash, compare and reach them. Members are visited by bit-reversed hash and then by key,
 * an order that does not depend on the number of buckets. Growth, the search for a position and
 * the cursor are all checked against that order. One traits type uses the key as its hash, which
 * makes the order easy to predict, and the other forces many ties.
 */
#include <Zel/HashMap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Item : Zel::PtrInterface {
   explicit Item(Zel::U32 k) : key(k) {}
   Zel::U32 fwkHmNext() const { return link.get() ? 1 : 0; }
   Zel::U32 key;
   Zel::HashMapLink<Item> link;
};

// Hash collisions on purpose: keys that differ only above bit 3 share a hash, so ties are
// ordered by the key.
struct ItemTraits {
   using Member = Item;
   using Key = Zel::U32;
   // Leaves 16 possible hashes: 1, 17 and 33 all hash to 1.
   static Zel::U32 hash(Zel::U32 k) { return k & 0xf; }
   static bool keyEquals(Zel::U32 a, Zel::U32 b) { return a == b; }
   static bool keyLessThan(Zel::U32 a, Zel::U32 b) { return a < b; }
   static Zel::U32 const& key(Item const& i) { return i.key; }
   static Zel::HashMapLink<Item>& link(Item& i) { return i.link; }
};

// Hides the inherited hash() and keeps the rest, so that different keys never tie.
struct PlainTraits : ItemTraits {
   static Zel::U32 hash(Zel::U32 k) { return k; }
};

template <class Traits>
std::vector<Zel::U32> visit(Zel::HashMap<Traits> const& m) {
   std::vector<Zel::U32> keys;
   for (Item* i = m.first(); i; i = m.next(i)) keys.push_back(i->key);
   return keys;
}

// The local Ptr ends with the call, and from then on the map's own reference keeps the item alive.
template <class Traits>
void insert(Zel::HashMap<Traits>& m, Zel::U32 k) {
   Zel::Ptr<Item> i(new Item(k));
   m.insert(i.ptr());
}

TEST(HashMap, VisitsInBitReversedOrder) {
   EXPECT_EQ(Zel::bitReverse(1), 0x80000000u);
   EXPECT_EQ(Zel::bitReverse(0x12345678u), 0x1e6a2c48u);
   Zel::HashMap<PlainTraits> m;
   for (Zel::U32 k : {3u, 1u, 0u, 2u}) insert(m, k);
   // Reversed, 2 becomes 0x40000000, 1 becomes 0x80000000 and 3 becomes 0xc0000000, hence 0, 2, 1,
   // 3.
   EXPECT_EQ(visit(m), (std::vector<Zel::U32>{0, 2, 1, 3}));
   Zel::HashMap<PlainTraits> m2;
   insert(m2, 4);
   insert(m2, 8);
   EXPECT_EQ(visit(m2), (std::vector<Zel::U32>{8, 4}));
}

TEST(HashMap, GrowthKeepsTheOrderOfEqualHashesAndEverythingElse) {
   Zel::HashMap<ItemTraits> m;
   std::vector<Zel::U32> keys(300);
   for (Zel::U32 i = 0; i < keys.size(); ++i) keys[i] = i;
   // The fixed seed gives the same insertion order on every run, so a failure can be repeated.
   std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
   std::vector<Zel::U32> before;
   for (Zel::U32 k : keys) {
      Zel::U32 buckets = m.bucketCount();
      insert(m, k);
      if (m.bucketCount() != buckets) {
         // What was visited before the growth is visited in the same relative order after.
         std::vector<Zel::U32> after = visit(m);
         // k was not yet in the map when `before` was taken, so it is removed before comparing.
         after.erase(std::remove(after.begin(), after.end(), k), after.end());
         EXPECT_EQ(after, before);
      }
      before = visit(m);
   }
   std::vector<Zel::U32> expected(keys);
   // Works out the order without the map: reversed hash first, then the key among equal hashes.
   std::sort(expected.begin(), expected.end(), [](Zel::U32 a, Zel::U32 b) {
      Zel::U32 ha = Zel::bitReverse(a & 0xf), hb = Zel::bitReverse(b & 0xf);
      return ha != hb ? ha < hb : a < b;
   });
   EXPECT_EQ(visit(m), expected);
   EXPECT_EQ(m.count(), 300u);
   EXPECT_GE(m.bucketCount(), 256u);
   for (Zel::U32 k : keys) ASSERT_NE(m.find(k), nullptr) << k;
   EXPECT_EQ(m.find(1000), nullptr);
}

TEST(HashMap, CountsAndReleasesItsMembers) {
   Zel::HashMap<PlainTraits> m;
   Zel::Ptr<Item> a(new Item(5));
   m.insert(a.ptr());
   EXPECT_EQ(a->refCount(), 2u);
   Zel::U32 mods = m.modCount();
   EXPECT_THROW(m.insert(a.ptr()), Zel::InternalException);  // a member already linked
   insert(m, 6);
   Zel::Ptr<Item> removed = m.remove(a.ptr());
   // Two changes, the insertion of 6 and the removal. The refused second insertion of `a` does not
   // count.
   EXPECT_EQ(m.modCount(), mods + 2);
   EXPECT_EQ(a->refCount(), 2u);  // ours and the one passed to `removed`
   EXPECT_EQ(m.count(), 1u);
   EXPECT_FALSE(m.holds(a.ptr()));
   m.deleteAll();
   EXPECT_EQ(m.count(), 0u);
   EXPECT_EQ(m.first(), nullptr);
}

TEST(HashMap, RemovingWhatIsNotInTheMapChangesNothing) {
   Zel::Ptr<Item> stranger(new Item(5));
   Zel::HashMap<PlainTraits> empty;  // no bucket table yet
   EXPECT_EQ(empty.remove(stranger.ptr()), nullptr);
   EXPECT_EQ(empty.remove(nullptr), nullptr);
   Zel::HashMap<PlainTraits> m;
   for (Zel::U32 k : {1u, 5u, 9u}) insert(m, k);  // 5 has the stranger's key and place
   Zel::U32 const mods = m.modCount();
   // An equal key is not enough: remove() must find this very object, or it would unlink the map's
   // own 5.
   EXPECT_EQ(m.remove(stranger.ptr()), nullptr);
   EXPECT_EQ(m.modCount(), mods);
   EXPECT_EQ(m.count(), 3u);
   // Reversed, 1, 9 and 5 begin with the hex digits 8, 9 and a.
   EXPECT_EQ(visit(m), (std::vector<Zel::U32>{1, 9, 5}));
   EXPECT_EQ(stranger->refCount(), 1u);
}

TEST(HashMap, FirstAfterFindsTheNextPositionOfAnAbsentKey) {
   Zel::HashMap<PlainTraits> m;
   for (Zel::U32 k : {0u, 1u, 2u, 3u}) insert(m, k);
   // The second argument says whether a member with the given key itself may be returned. It makes
   // no difference for an absent key.
   EXPECT_EQ(m.firstAfter(4, true)->key, 2u);  // 4 reversed falls between 0 and 2
   EXPECT_EQ(m.firstAfter(2, true)->key, 2u);
   EXPECT_EQ(m.firstAfter(2, false)->key, 1u);
   Zel::HashMap<PlainTraits> m2;
   for (Zel::U32 k : {0u, 2u, 4u}) insert(m2, k);
   // 5 reversed is 0xa0000000, beyond 2 at 0x40000000 and 4 at 0x20000000.
   EXPECT_EQ(m2.firstAfter(5, true), nullptr);  // 5 reversed follows all three
}

TEST(HashMap, CursorReseeksAfterAChange) {
   Zel::HashMap<PlainTraits> m;
   for (Zel::U32 k : {0u, 1u, 2u, 3u}) insert(m, k);  // visited 0, 2, 1, 3
   Zel::HashMap<PlainTraits>::Cursor c(m, m.first());
   c.advance(m);
   ASSERT_EQ(c.member()->key, 2u);
   // `gone` keeps the removed item alive. The cursor must go on from the place of key 2, though
   // that member is no longer linked.
   Zel::Ptr<Item> gone = m.remove(c.member());  // the cursor's member leaves the map
   insert(m, 6);                                // 6 reversed sorts between 2 and 1
   c.advance(m);
   EXPECT_EQ(c.member()->key, 6u);
   c.advance(m);
   EXPECT_EQ(c.member()->key, 1u);
   // The first step reaches 3, the second passes the end.
   c.advance(m);
   c.advance(m);
   EXPECT_TRUE(c.done());
}

}  // namespace

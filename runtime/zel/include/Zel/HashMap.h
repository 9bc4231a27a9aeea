// Zel::HashMap: the intrusive hash map that holds every keyed collection of runtime objects.
//
// Members are runtime objects that carry their own key and a counted link to the next member of
// their chain (a Zel::HashMapLink); the map holds exactly one reference to each member, through a
// bucket head or the link of the member before it. The order of a visit is fixed and visible to
// peers: ascending bit-reversed hash of the key, ties by key. Buckets are picked by the top bits of
// the bit-reversed hash and chains are kept sorted, so doubling the table splits each chain in
// two without reordering anything: growth never changes the visiting order.
//
// The map counts its members and its modifications (every insertion and removal). A Cursor
// remembers the modification count it last saw; when the map has changed since, advancing re-seeks
// to the first member after the one it stands on, which may itself have been removed, instead of
// following a link that may no longer be in the map.
//
// A Traits class describes the member type:
//   using Member = ...; using Key = ...;
//   static U32 hash(Key const&);                      // the key's hash, before bit reversal
//   static bool keyEquals(Key const&, Key const&);
//   static bool keyLessThan(Key const&, Key const&);  // orders keys of equal hash
//   static Key const& key(Member const&);             // or by value
//   static HashMapLink<Member>& link(Member&);
#pragma once

#include <Zel/Exception.h>
#include <Zel/Ptr.h>
#include <Zel/Types.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace Zel {

inline U32 bitReverse(U32 x) {
   x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
   x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
   x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
   return __builtin_bswap32(x);
}

// The chain link of a map member: a counted reference to the next member, released with the
// member that holds it.
template <class Member>
class HashMapLink {
public:
   HashMapLink() = default;
   HashMapLink(HashMapLink const&) = delete;
   HashMapLink& operator=(HashMapLink const&) = delete;
   ~HashMapLink() {
      if (next_) next_->deleteRef();
   }
   Member* get() const { return next_; }

private:
   template <class Traits>
   friend class HashMap;
   Member* next_ = nullptr;
};

// The untyped state of a map: bucket table, member count and modification count.
class HashMapGeneric {
public:
   U32 count() const { return count_; }
   U32 modCount() const { return modCount_; }
   U32 bucketCount() const { return buckets_ ? (1u << log2_) : 0; }

protected:
   HashMapGeneric() = default;
   HashMapGeneric(HashMapGeneric const&) = delete;
   HashMapGeneric& operator=(HashMapGeneric const&) = delete;
   ~HashMapGeneric() { std::free(buckets_); }

   U32 bucketOf(U32 h) const { return static_cast<U32>(static_cast<U64>(h) >> (32 - log2_)); }
   void** allocateBuckets(U8 log2) {
      void** b = static_cast<void**>(std::calloc(std::size_t{1} << log2, sizeof(void*)));
      if (!b) throw std::bad_alloc();
      return b;
   }

   static constexpr U8 initialLog2 = 2;
   void** buckets_ = nullptr;
   U32 count_ = 0;
   U32 modCount_ = 0;
   U8 log2_ = 0;
};

template <class Traits>
class HashMap : public HashMapGeneric {
public:
   using Member = typename Traits::Member;
   using Key = typename Traits::Key;

   HashMap() = default;
   ~HashMap() { deleteAll(); }

   static decltype(auto) keyOf(Member const& m) { return Traits::key(m); }
   static U32 hashOfKey(Key const& k) { return bitReverse(Traits::hash(k)); }
   static U32 hashOf(Member const* m) { return hashOfKey(Traits::key(*m)); }
   static Member* nextInChain(Member const* m) {
      return Traits::link(const_cast<Member&>(*m)).next_;
   }

   // The first member with this key, or null.
   Member* find(Key const& k) const {
      if (!buckets_) return nullptr;
      U32 h = hashOfKey(k);
      for (Member* m = head(bucketOf(h)); m; m = nextInChain(m)) {
         U32 mh = hashOf(m);
         if (mh == h) {
            if (Traits::keyEquals(Traits::key(*m), k)) return m;
         } else if (mh > h) {
            break;
         }
      }
      return nullptr;
   }

   // Whether `m` itself is linked into this map.
   bool holds(Member const* m) const {
      if (!buckets_) return false;
      for (Member* x = head(bucketOf(hashOf(m))); x; x = nextInChain(x)) {
         if (x == m) return true;
      }
      return false;
   }

   // Links a detached member in, after any member with an equal key. The map takes a count.
   void insert(Member* m) {
      ZEL_ASSERT(m->fwkHmNext() == 0);
      if (!buckets_) {
         buckets_ = allocateBuckets(initialLog2);
         log2_ = initialLog2;
      }
      U32 h = hashOf(m);
      Key const& k = Traits::key(*m);
      Member** slot = reinterpret_cast<Member**>(&buckets_[bucketOf(h)]);
      while (*slot && !before(h, k, *slot)) {
         ZEL_ASSERT(*slot != m);
         slot = &Traits::link(**slot).next_;
      }
      m->newRef();
      Traits::link(*m).next_ = *slot;
      *slot = m;
      ++count_;
      ++modCount_;
      maybeGrow();
   }

   // Unlinks a member of this map; the map's count passes to the result. A member that is not
   // in the map (or null) changes nothing and gives null.
   Ptr<Member> remove(Member* m) {
      if (!buckets_ || !m) return nullptr;
      Member** slot = reinterpret_cast<Member**>(&buckets_[bucketOf(hashOf(m))]);
      while (*slot != m) {
         if (!*slot) return nullptr;
         slot = &Traits::link(**slot).next_;
      }
      *slot = Traits::link(*m).next_;
      Traits::link(*m).next_ = nullptr;
      --count_;
      ++modCount_;
      return Ptr<Member>::adopt(m);
   }

   // Releases every member and the bucket table, without telling anyone.
   void deleteAll() {
      if (!buckets_) return;
      void** table = std::exchange(buckets_, nullptr);
      U32 n = 1u << log2_;
      if (count_) ++modCount_;
      count_ = 0;
      for (U32 b = 0; b < n; ++b) {
         Member* m = static_cast<Member*>(table[b]);
         while (m) {
            Member* next = std::exchange(Traits::link(*m).next_, nullptr);
            m->deleteRef();
            m = next;
         }
      }
      std::free(table);
   }

   Member* first() const { return firstFromBucket(0); }

   // The member after `m`, which must still be in the map.
   Member* next(Member const* m) const {
      if (Member* n = nextInChain(m)) return n;
      return firstFromBucket(bucketOf(hashOf(m)) + 1);
   }

   // The first member whose (hash, key) is greater than that of `k` (strictly, or not less when
   // `inclusive`): where a walk resumes after `k`, or positions on `k`.
   Member* firstAfter(Key const& k, bool inclusive = false) const {
      if (!buckets_) return nullptr;
      U32 h = hashOfKey(k);
      U32 b = bucketOf(h);
      for (Member* m = head(b); m; m = nextInChain(m)) {
         if (before(h, k, m) || (inclusive && !before(hashOf(m), Traits::key(*m), h, k))) {
            return m;
         }
      }
      return firstFromBucket(b + 1);
   }

   // A position in a visit. It holds its member counted, so the member stays readable after
   // it has been removed from the map; advancing then re-seeks by the member's key.
   class Cursor {
   public:
      Cursor() = default;
      Cursor(HashMap const& map, Member* m) : member_(m), seen_(map.modCount()) {}
      Member* member() const { return member_.ptr(); }
      Ptr<Member> const& memberPtr() const { return member_; }
      bool done() const { return !member_; }
      void advance(HashMap const& map) {
         if (!member_) return;
         Member* n = map.modCount() == seen_ ? map.next(member_.ptr())
                                             : map.firstAfter(Traits::key(*member_));
         member_ = n;
         seen_ = map.modCount();
      }
      void seek(HashMap const& map, Member* m) {
         member_ = m;
         seen_ = map.modCount();
      }

   private:
      Ptr<Member> member_;
      U32 seen_ = 0;
   };

private:
   Member* head(U32 b) const { return static_cast<Member*>(buckets_[b]); }

   Member* firstFromBucket(U32 b) const {
      U32 n = bucketCount();
      for (; b < n; ++b) {
         if (buckets_[b]) return head(b);
      }
      return nullptr;
   }

   // Whether (h, k) sorts before member m.
   static bool before(U32 h, Key const& k, Member const* m) {
      U32 mh = hashOf(m);
      return h < mh || (h == mh && Traits::keyLessThan(k, Traits::key(*m)));
   }
   // Whether (h1, k1) sorts before (h2, k2).
   static bool before(U32 h1, Key const& k1, U32 h2, Key const& k2) {
      return h1 < h2 || (h1 == h2 && Traits::keyLessThan(k1, k2));
   }

   void maybeGrow() {
      if (count_ <= bucketCount() || log2_ >= 30) return;
      U8 newLog2 = static_cast<U8>(log2_ + 1);
      void** table = allocateBuckets(newLog2);
      U32 n = 1u << log2_;
      U32 splitBit = 1u << (31 - log2_);
      for (U32 b = 0; b < n; ++b) {
         Member* m = head(b);
         table[2 * b] = m;
         Member* prev = nullptr;
         while (m && !(hashOf(m) & splitBit)) {
            prev = m;
            m = nextInChain(m);
         }
         if (prev) {
            Traits::link(*prev).next_ = nullptr;
         } else {
            table[2 * b] = nullptr;
         }
         table[2 * b + 1] = m;
      }
      std::free(buckets_);
      buckets_ = table;
      log2_ = newLog2;
   }
};

}  // namespace Zel

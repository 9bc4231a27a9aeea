/*
 * Stores each distinct name once, in chunked entries, and finds it again through a hash index that
 * readers probe without a lock. Adding a name follows one sequence under the mutex: look again,
 * check the limits, reserve space, then write the entry, its slot and the size. The steps that can
 * fail come before the entry is written, so a refused call adds no name. Names from peers take the
 * same path in batches, with a budget and a lower capacity limit on top.
 */
#include <Linkos/IntfNameTable.h>
#include <Zel/Exception.h>
#include <Zel/String8.h>
#include <Zel/TextInteger.h>
#include <Zel/TextString.h>

#include <algorithm>
#include <cstring>

namespace Linkos {

namespace {

constexpr Zel::U32 tagMask = 0xffff0000u;

Zel::String8 quoted(std::string_view name) { return Zel::valueToStrep(Zel::String8(name)); }

// Where a name sits in the index. Not nameHash(), which is part of what other processes see and
// walks the name a byte at a time: lookups are the hot path, so this one takes eight at a time.
Zel::U32 indexHash(std::string_view name) {
   constexpr Zel::U64 k = 0xff51afd7ed558ccdull;
   Zel::U64 h = 0x9e3779b97f4a7c15ull ^ name.size();
   std::size_t const n = name.size();
   if (n >= 8) {
      Zel::U64 w;
      // The strict bound leaves the last word to the read after the loop: 20 bytes are read at
      // offsets 0, 8 and then 12, and a name of exactly 8 skips the loop.
      for (std::size_t i = 0; i + 8 < n; i += 8) {
         std::memcpy(&w, name.data() + i, 8);
         h = (h ^ w) * k;
      }
      // The last eight bytes, overlapping the previous word when the length is not a multiple.
      std::memcpy(&w, name.data() + n - 8, 8);
      h = (h ^ w) * k;
   } else {
      Zel::U64 w = 0;
      for (char c : name) w = (w << 8) | static_cast<unsigned char>(c);
      h = (h ^ w) * k;
   }
   h ^= h >> 29;
   h *= 0xc4ceb9fe1a85ec53ull;
   h ^= h >> 32;
   return static_cast<Zel::U32>(h);
}

// Whether a byte is below 0x20 or is 0x7f. Every name a peer sends goes through this, so it looks
// at eight bytes at a time (the classic tests for a byte below n and for a zero byte).
bool hasControlCharacter(std::string_view name) {
   constexpr Zel::U64 ones = 0x0101010101010101ull;
   constexpr Zel::U64 highs = 0x8080808080808080ull;
   // Subtracting n sets the top bit of a byte below n, and ~w drops bytes that had it set already,
   // so bytes from 0x80 up, as in UTF-8, pass. A borrow can only start at a byte that really is
   // below n, so the yes or no for the whole word is exact.
   auto hasBelow = [](Zel::U64 w, Zel::U64 n) { return ((w - ones * n) & ~w & highs) != 0; };
   auto wordHas = [&](char const* p) {
      Zel::U64 w;
      std::memcpy(&w, p, 8);
      // The xor turns 0x7f into zero, the one value below 1.
      return hasBelow(w, 0x20) || hasBelow(w ^ (ones * 0x7f), 1);
   };
   std::size_t const n = name.size();
   if (n >= 8) {
      for (std::size_t i = 0; i + 8 < n; i += 8) {
         if (wordHas(name.data() + i)) return true;
      }
      return wordHas(name.data() + n - 8);  // the last eight, overlapping
   }
   for (char c : name) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) return true;
   }
   return false;
}

}  // namespace

IntfNameTable::Index::Index(Zel::U32 slotCount)
    : mask(slotCount - 1), slots(new std::atomic<Zel::U32>[slotCount]()) {}

IntfNameTable::IntfNameTable(Zel::U32 capacity, Zel::U32 localReserve)
    : capacity_(capacity), localReserve_(localReserve) {
   // A slot keeps an entry's index in 16 bits.
   static_assert(processCapacity <= 0x10000);
   ZEL_ASSERT(capacity >= 1 && capacity <= processCapacity && localReserve < capacity);
   indexes_[0] = std::make_unique<Index>(firstIndexSlots);
   indexCount_ = 1;
   index_.store(indexes_[0].get(), std::memory_order_release);
   std::lock_guard lock(mutex_);
   // The empty name goes in first and so gets index 0, which indexOf returns for it without
   // probing.
   reserveLocked(1);
   addLocked(std::string_view());
}

IntfNameTable::~IntfNameTable() {
   for (auto& chunk : chunks_) delete[] chunk.load(std::memory_order_acquire);
}

IntfNameTable& IntfNameTable::processTable() {
   // Never destroyed: interface ids held by other static objects stay readable at exit.
   static IntfNameTable* table = new IntfNameTable(processCapacity, processLocalReserve);
   return *table;
}

void IntfNameTable::checkName(std::string_view name) {
   if (name.size() > maxNameLength) {
      throw Zel::RangeException("interface name too long (" + Zel::valueToStrep(name.size()) +
                                " bytes, at most " + Zel::valueToStrep(maxNameLength) +
                                "): " + quoted(name));
   }
   if (hasControlCharacter(name)) {
      throw Zel::RangeException("interface name contains a control character: " + quoted(name));
   }
}

Zel::U32 IntfNameTable::indexOf(std::string_view name) const noexcept {
   if (name.empty()) return 0;
   Zel::U32 const hash = indexHash(name);
   Index const& index = *index_.load(std::memory_order_acquire);
   // The probe ends because the index is at most half full, so it comes to an empty slot.
   for (Zel::U32 i = hash & index.mask;; i = (i + 1) & index.mask) {
      Zel::U32 slot = index.slots[i].load(std::memory_order_acquire);
      if (slot == 0) return notFound;
      if ((slot & tagMask) == (hash & tagMask)) {
         Zel::U32 at = slot & ~tagMask;
         if (entry(at).name() == name) return at;
      }
   }
}

void IntfNameTable::insertSlot(Index const& index, Zel::U32 hash, Zel::U32 entryIndex) {
   Zel::U32 i = hash & index.mask;
   while (index.slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & index.mask;
   index.slots[i].store((hash & tagMask) | entryIndex, std::memory_order_release);
}

void IntfNameTable::reserveLocked(Zel::U32 n) {
   Zel::U32 const size = size_.load(std::memory_order_relaxed);
   Zel::U32 const wanted = size + n;
   ZEL_ASSERT(wanted <= capacity_);
   // Starts at the chunk of the next free entry: with 250 names and 10 more wanted, chunk 0 exists
   // and chunk 1 is allocated.
   for (Zel::U32 c = size / chunkSize; c * chunkSize < wanted; ++c) {
      if (!chunks_[c].load(std::memory_order_relaxed)) {
         chunks_[c].store(new Entry[chunkSize], std::memory_order_release);
      }
   }
   Index const& current = *indexes_[indexCount_ - 1];
   Zel::U32 slots = current.mask + 1;
   // With 64 slots, 32 names still fit; 33 need 66, so the index doubles to 128. Doubling keeps
   // the count a power of two, which the mask relies on.
   if (wanted * 2 <= slots) return;
   while (wanted * 2 > slots) slots *= 2;
   ZEL_ASSERT(indexCount_ < maxIndexes);
   auto grown = std::make_unique<Index>(slots);
   // Nobody reads the new index before it is published, after it holds every name.
   for (Zel::U32 at = 1; at < size; ++at) insertSlot(*grown, indexHash(entry(at).name()), at);
   index_.store(grown.get(), std::memory_order_release);
   indexes_[indexCount_++] = std::move(grown);
}

Zel::U32 IntfNameTable::addLocked(std::string_view name) {
   Zel::U32 const at = size_.load(std::memory_order_relaxed);
   Entry& e = chunks_[at / chunkSize].load(std::memory_order_relaxed)[at % chunkSize];
   e.hash = nameHash(name);
   e.length = static_cast<Zel::U8>(name.size());
   if (!name.empty()) std::memcpy(e.bytes, name.data(), name.size());
   // The entry must be complete by now, since a reader without the lock can reach it as soon as
   // the slot is stored. Index 0 gets no slot because 0 marks an empty one.
   if (at != 0) insertSlot(*index_.load(std::memory_order_relaxed), indexHash(name), at);
   size_.store(at + 1, std::memory_order_release);
   return at;
}

Zel::U32 IntfNameTable::intern(std::string_view name) {
   checkName(name);
   if (auto known = find(name)) return *known;
   std::lock_guard lock(mutex_);
   // Another thread may have added the name before the lock was taken; a second copy would give
   // one name two indexes and break comparison by index.
   if (auto known = find(name)) return *known;
   Zel::U32 const size = size_.load(std::memory_order_relaxed);
   if (size >= capacity_) {
      throw Zel::RangeException("interface name table is full (" + Zel::valueToStrep(capacity_) +
                                " names); cannot add " + quoted(name));
   }
   reserveLocked(1);
   return addLocked(name);
}

bool IntfNameTable::findAll(std::span<std::string_view const> names,
                            std::span<Zel::U32> indexes) const {
   ZEL_ASSERT(names.size() == indexes.size());
   // A malformed name is never in the table, so only the names not found need checking.
   bool allKnown = true;
   for (std::size_t i = 0; i < names.size(); ++i) {
      if (auto known = find(names[i])) {
         indexes[i] = *known;
      } else {
         // Checking here means a malformed name raises before the lock is taken, and
         // internFromPeerLocked adds well-formed names only.
         checkName(names[i]);
         allKnown = false;
      }
   }
   return allKnown;
}

Zel::U32 IntfNameTable::internFromPeer(std::span<std::string_view const> names,
                                       std::span<Zel::U32> indexes, Zel::U32 newNameBudget) {
   if (findAll(names, indexes)) return 0;
   std::lock_guard lock(mutex_);
   return internFromPeerLocked(names, indexes, newNameBudget);
}

Zel::U32 IntfNameTable::internFromPeer(std::span<std::string_view const> names,
                                       std::span<Zel::U32> indexes,
                                       std::atomic<Zel::U32>& newNameBudget) {
   if (findAll(names, indexes)) return 0;
   // Every spending of a shared budget happens here, under the lock: none can overtake another.
   std::lock_guard lock(mutex_);
   Zel::U32 const budget = newNameBudget.load(std::memory_order_relaxed);
   Zel::U32 const added = internFromPeerLocked(names, indexes, budget);
   // Not reached when the call above throws, so a refused batch costs nothing; added is at most
   // budget, so this cannot wrap.
   newNameBudget.store(budget - added, std::memory_order_relaxed);
   return added;
}

Zel::U32 IntfNameTable::internFromPeerLocked(std::span<std::string_view const> names,
                                             std::span<Zel::U32> indexes, Zel::U32 newNameBudget) {
   Zel::U32 fresh = 0;
   std::string_view firstFresh;
   for (std::size_t i = 0; i < names.size(); ++i) {
      if (find(names[i])) continue;
      bool repeated = false;
      // A repeat within the batch counts once: new names a, b, a make fresh 2.
      for (std::size_t j = 0; j < i && !repeated; ++j) repeated = names[j] == names[i];
      if (repeated) continue;
      if (fresh++ == 0) firstFresh = names[i];
   }
   if (fresh > newNameBudget) {
      throw Zel::RangeException("the peer has used up its budget of new interface names (" +
                                Zel::valueToStrep(newNameBudget) + " left, " +
                                Zel::valueToStrep(fresh) + " needed); cannot add " +
                                quoted(firstFresh));
   }
   Zel::U32 const size = size_.load(std::memory_order_relaxed);
   // Local names may have pushed the size past the peer limit, and min() then keeps the unsigned
   // difference from wrapping. In the process table the limit is 65536 - 8192 = 57344, so 57340
   // names leave room for 4 and 60000 leave none.
   if (fresh > peerCapacity() - std::min(size, peerCapacity())) {
      throw Zel::RangeException("interface name table has no room for more names from peers (" +
                                Zel::valueToStrep(size) + " of " + Zel::valueToStrep(capacity_) +
                                " names in use, " + Zel::valueToStrep(localReserve_) +
                                " kept for local ids); cannot add " + quoted(firstFresh));
   }
   reserveLocked(fresh);
   for (std::size_t i = 0; i < names.size(); ++i) {
      // Nothing in this loop throws, which keeps the batch all or nothing. Looking up again finds
      // a repeated name that an earlier pass added.
      auto known = find(names[i]);
      indexes[i] = known ? *known : addLocked(names[i]);
   }
   return fresh;
}

}  // namespace Linkos

// Linkos::IntfNameTable: the bounded table of interface names behind Linkos::IntfId.
//
// A name is interned once and keeps its index for the life of the table; index 0 is the empty
// name. Shared by every thread: looking up an index or a known name takes no lock and allocates
// nothing, and only adding a name takes the mutex. The table holds at most `capacity()` names,
// and names that arrive from peers may only fill it up to `peerCapacity()`: the rest is kept for
// names the process itself builds, so that no number of peers can make a local IntfId fail. The
// rule for callers: intern() is for names of this process; names decoded from a peer go through
// internFromPeer(), which also enforces the budget of the input they came from. IntfId uses the
// one process-wide table, `processTable()`; a separate table is only for code (and tests) that
// wants its own bounds.
#pragma once

#include <Zel/Types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

namespace Linkos {

class IntfNameTable {
public:
   // Linux names an interface in at most 15 bytes; other systems and aliases need more.
   static constexpr std::size_t maxNameLength = 64;
   static constexpr Zel::U32 processCapacity = 65536;
   // The part of the process table that names from peers cannot take.
   static constexpr Zel::U32 processLocalReserve = 8192;

   struct Entry {
      Zel::U32 hash;
      Zel::U8 length;
      char bytes[maxNameLength];
      std::string_view name() const { return std::string_view(bytes, length); }
   };

   // `capacity` counts the empty name; at least 1, at most processCapacity. Peers may fill the
   // table up to capacity - localReserve names.
   explicit IntfNameTable(Zel::U32 capacity, Zel::U32 localReserve = 0);
   ~IntfNameTable();
   IntfNameTable(IntfNameTable const&) = delete;
   IntfNameTable& operator=(IntfNameTable const&) = delete;

   // The table that every IntfId refers to; it lives until the process exits.
   static IntfNameTable& processTable();

   // The index of a name already in the table, without a lock or an allocation.
   std::optional<Zel::U32> find(std::string_view name) const noexcept {
      Zel::U32 at = indexOf(name);
      return at == notFound ? std::nullopt : std::optional<Zel::U32>(at);
   }

   // The index of `name`, adding it when it is new. A name longer than maxNameLength, a name
   // with a control character (NUL included) or a new name in a full table raises a
   // RangeException and changes nothing.
   Zel::U32 intern(std::string_view name);

   // Interns names that a peer sent, all of them or none: indexes[i] is the index of names[i].
   // Names already in the table cost nothing; the new ones (a name given twice counts once)
   // must number at most `newNameBudget` and must fit under peerCapacity(), else a
   // RangeException is raised and nothing changes. Returns the number of names added.
   Zel::U32 internFromPeer(std::span<std::string_view const> names, std::span<Zel::U32> indexes,
                           Zel::U32 newNameBudget);
   // The same with a budget that several inputs share (on any thread): it is checked and
   // lowered by what was added under the table's lock.
   Zel::U32 internFromPeer(std::span<std::string_view const> names, std::span<Zel::U32> indexes,
                           std::atomic<Zel::U32>& newNameBudget);

   // The entry at an index that this table handed out.
   Entry const& entry(Zel::U32 index) const {
      return chunks_[index / chunkSize].load(std::memory_order_acquire)[index % chunkSize];
   }

   Zel::U32 size() const { return size_.load(std::memory_order_acquire); }
   Zel::U32 capacity() const { return capacity_; }
   Zel::U32 peerCapacity() const { return capacity_ - localReserve_; }

   // The hash of a name, the same in every process and every table: FNV-1a, then a final mix
   // so that the low bits, which pick a hash-map bucket once bit-reversed into the high ones,
   // depend on every byte.
   static constexpr Zel::U32 nameHash(std::string_view name) {
      Zel::U32 h = 2166136261u;
      for (char c : name) {
         h ^= static_cast<unsigned char>(c);
         h *= 16777619u;
      }
      h ^= h >> 16;
      h *= 0x85ebca6bu;
      h ^= h >> 13;
      h *= 0xc2b2ae35u;
      h ^= h >> 16;
      return h;
   }

   // Raises the RangeException that intern() raises for a malformed name.
   static void checkName(std::string_view name);

private:
   // An open-addressing index from name to entry, at most half full, placed by a hash of its
   // own (faster than nameHash()). A slot holds an entry's index in its low 16 bits and the top
   // 16 bits of that hash in its high ones, so a probe seldom reads an entry that does not
   // match; 0 is an empty slot (the empty name, index 0, is never indexed). Slots are published
   // with release stores after their entry is written, and an index that grew too small is
   // replaced whole and kept, since a reader may still probe it.
   struct Index {
      explicit Index(Zel::U32 slotCount);
      Zel::U32 const mask;
      std::unique_ptr<std::atomic<Zel::U32>[]> const slots;
   };

   static constexpr Zel::U32 notFound = ~Zel::U32{0};
   // find() without the optional, which would cost the lookup a trip through memory.
   Zel::U32 indexOf(std::string_view name) const noexcept;

   static constexpr Zel::U32 chunkSize = 256;
   static constexpr Zel::U32 maxChunks = processCapacity / chunkSize;
   static constexpr Zel::U32 firstIndexSlots = 64;
   static constexpr int maxIndexes = 32;

   // With the mutex held: makes room for n more names (entries and index), or throws having
   // published nothing.
   void reserveLocked(Zel::U32 n);
   // With the mutex held, after reserveLocked(): adds a name known to be new.
   Zel::U32 addLocked(std::string_view name);
   // Sets the indexes of the names known already; whether all are (a new one is checked).
   bool findAll(std::span<std::string_view const> names, std::span<Zel::U32> indexes) const;
   // With the mutex held: internFromPeer's work once a name is found new.
   Zel::U32 internFromPeerLocked(std::span<std::string_view const> names,
                                 std::span<Zel::U32> indexes, Zel::U32 newNameBudget);
   static void insertSlot(Index const& index, Zel::U32 hash, Zel::U32 entryIndex);

   Zel::U32 const capacity_;
   Zel::U32 const localReserve_;
   // Chunks of entries are allocated as the table fills and never move.
   std::atomic<Entry*> chunks_[maxChunks] = {};
   std::atomic<Zel::U32> size_{0};
   std::atomic<Index const*> index_{nullptr};
   std::mutex mutex_;
   std::unique_ptr<Index> indexes_[maxIndexes];  // every index built, the current one last
   int indexCount_ = 0;
};

}  // namespace Linkos

// Linkos::IntfNameTable: the bounded table of interface names behind Linkos::IntfId.
//
// A name is interned once and keeps its index for the life of the table; index 0 is the empty
// name. Looking up an index never takes a lock and is safe from any thread once the index has
// been handed out; interning takes a mutex. The table holds at most `capacity()` names, so
// names arriving from a peer cannot grow it without bound: past that, interning a new name
// raises a RangeException. IntfId uses the one process-wide table, `processTable()`; a separate
// table is only for code (and tests) that wants its own bound.
#pragma once

#include <Zel/String8.h>
#include <Zel/Types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Linkos {

class IntfNameTable {
public:
   // Linux names an interface in at most 15 bytes; other systems and aliases need more.
   static constexpr std::size_t maxNameLength = 64;
   static constexpr Zel::U32 processCapacity = 65536;

   struct Entry {
      Zel::U32 hash;
      Zel::U8 length;
      char bytes[maxNameLength];
      std::string_view name() const { return std::string_view(bytes, length); }
   };

   // `capacity` counts the empty name; at least 1, at most processCapacity.
   explicit IntfNameTable(Zel::U32 capacity);
   ~IntfNameTable();
   IntfNameTable(IntfNameTable const&) = delete;
   IntfNameTable& operator=(IntfNameTable const&) = delete;

   // The table that every IntfId refers to; it lives until the process exits.
   static IntfNameTable& processTable();

   // The index of `name`, adding it when it is new. A name longer than maxNameLength, a name
   // with a control character (NUL included) or a new name in a full table raises a
   // RangeException and changes nothing.
   Zel::U32 intern(std::string_view name);

   // The entry at an index that this table handed out.
   Entry const& entry(Zel::U32 index) const {
      return *chunks_[index / chunkSize].load(std::memory_order_acquire)[index % chunkSize].load(
          std::memory_order_acquire);
   }

   Zel::U32 size() const { return size_.load(std::memory_order_acquire); }
   Zel::U32 capacity() const { return capacity_; }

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
   static constexpr Zel::U32 chunkSize = 256;
   static constexpr Zel::U32 maxChunks = processCapacity / chunkSize;
   using Slot = std::atomic<Entry const*>;

   Zel::U32 const capacity_;
   // Chunks are allocated as the table fills and never move, so a reader holds no lock.
   std::atomic<Slot*> chunks_[maxChunks] = {};
   std::atomic<Zel::U32> size_{0};
   std::mutex mutex_;
   std::unordered_map<std::string, Zel::U32> indexByName_;
};

}  // namespace Linkos

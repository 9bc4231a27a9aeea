#include <Linkos/IntfNameTable.h>
#include <Zel/Exception.h>
#include <Zel/TextInteger.h>
#include <Zel/TextString.h>

#include <cstring>

namespace Linkos {

IntfNameTable::IntfNameTable(Zel::U32 capacity) : capacity_(capacity) {
   ZEL_ASSERT(capacity >= 1 && capacity <= processCapacity);
   intern(std::string_view());
}

IntfNameTable::~IntfNameTable() {
   Zel::U32 n = size_.load(std::memory_order_acquire);
   for (Zel::U32 i = 0; i < n; ++i) delete &entry(i);
   for (auto& chunk : chunks_) delete[] chunk.load(std::memory_order_acquire);
}

IntfNameTable& IntfNameTable::processTable() {
   // Never destroyed: interface ids held by other static objects stay readable at exit.
   static IntfNameTable* table = new IntfNameTable(processCapacity);
   return *table;
}

void IntfNameTable::checkName(std::string_view name) {
   if (name.size() > maxNameLength) {
      throw Zel::RangeException("interface name too long (" + Zel::valueToStrep(name.size()) +
                                " bytes, at most " + Zel::valueToStrep(maxNameLength) +
                                "): " + Zel::valueToStrep(Zel::String8(name)));
   }
   for (char c : name) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) {
         throw Zel::RangeException("interface name contains a control character: " +
                                   Zel::valueToStrep(Zel::String8(name)));
      }
   }
}

Zel::U32 IntfNameTable::intern(std::string_view name) {
   checkName(name);
   std::lock_guard lock(mutex_);
   if (auto found = indexByName_.find(std::string(name)); found != indexByName_.end()) {
      return found->second;
   }
   Zel::U32 index = size_.load(std::memory_order_relaxed);
   if (index >= capacity_) {
      throw Zel::RangeException("interface name table is full (" + Zel::valueToStrep(capacity_) +
                                " names); cannot add " + Zel::valueToStrep(Zel::String8(name)));
   }
   // Everything that can throw happens before the entry is published.
   auto entry = std::make_unique<Entry>();
   entry->hash = nameHash(name);
   entry->length = static_cast<Zel::U8>(name.size());
   if (!name.empty()) std::memcpy(entry->bytes, name.data(), name.size());
   auto& chunkRef = chunks_[index / chunkSize];
   Slot* chunk = chunkRef.load(std::memory_order_relaxed);
   std::unique_ptr<Slot[]> newChunk;
   if (!chunk) {
      newChunk.reset(new Slot[chunkSize]());
      chunk = newChunk.get();
   }
   indexByName_.emplace(std::string(name), index);
   if (newChunk) chunkRef.store(newChunk.release(), std::memory_order_release);
   chunk[index % chunkSize].store(entry.release(), std::memory_order_release);
   size_.store(index + 1, std::memory_order_release);
   return index;
}

}  // namespace Linkos

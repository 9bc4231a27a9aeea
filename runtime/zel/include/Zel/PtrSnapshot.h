// Zel::PtrSnapshot: a short-lived list of counted references, taken in one go and let go one by
// one.
//
// Made for walking a list that callbacks may change: take the snapshot, then release each entry
// as the walk passes it. Entries not yet released when the snapshot dies (an exception left the
// walk) are released then. An object that is being destroyed cannot be counted and is left out.
// Up to N entries live inside the snapshot, so a short list costs no allocation; a longer one
// allocates exactly what it is given as its size.
#pragma once

#include <Zel/Ptr.h>

#include <cstddef>
#include <memory>

namespace Zel {

template <class T, std::size_t N>
class PtrSnapshot {
public:
   explicit PtrSnapshot(std::size_t capacity) : data_(capacity <= N ? inline_ : new T*[capacity]) {}
   PtrSnapshot(PtrSnapshot const&) = delete;
   PtrSnapshot& operator=(PtrSnapshot const&) = delete;
   ~PtrSnapshot() {
      for (std::size_t i = released_; i < size_; ++i) data_[i]->deleteRef();
      if (data_ != inline_) delete[] data_;
   }

   // Takes a reference, unless `p` is being destroyed; at most `capacity` entries.
   void push(T* p) {
      if (p->newRefUnlessTornDown()) data_[size_++] = p;
   }
   std::size_t size() const { return size_; }
   T* operator[](std::size_t i) const { return data_[i]; }
   // Releases the entries before `end` that are not released yet; entries go in order.
   void releaseUpTo(std::size_t end) {
      while (released_ < end) data_[released_++]->deleteRef();
   }

private:
   T* inline_[N];
   T** data_;
   std::size_t size_ = 0;
   std::size_t released_ = 0;
};

}  // namespace Zel

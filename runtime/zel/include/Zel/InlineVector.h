// A vector that keeps its first N elements inside itself.
//
// Used for short-lived lists on hot paths (the snapshot of a notifiee list during a change):
// up to N elements cost no allocation. reserve() beyond N allocates exactly what it is asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace Zel {

template <class T, std::size_t N>
class InlineVector {
public:
   InlineVector() = default;
   InlineVector(InlineVector const&) = delete;
   InlineVector& operator=(InlineVector const&) = delete;
   ~InlineVector() {
      clear();
      if (data_ != inlineData()) std::allocator<T>().deallocate(data_, capacity_);
   }

   void reserve(std::size_t n) {
      if (n <= capacity_) return;
      T* fresh = std::allocator<T>().allocate(n);
      for (std::size_t i = 0; i < size_; ++i) {
         new (fresh + i) T(std::move(data_[i]));
         data_[i].~T();
      }
      if (data_ != inlineData()) std::allocator<T>().deallocate(data_, capacity_);
      data_ = fresh;
      capacity_ = n;
   }

   template <class... A>
   T& emplace_back(A&&... args) {
      if (size_ == capacity_) reserve(capacity_ * 2);
      T* p = new (data_ + size_) T(std::forward<A>(args)...);
      ++size_;
      return *p;
   }
   void push_back(T v) { emplace_back(std::move(v)); }

   void clear() {
      for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
      size_ = 0;
   }

   std::size_t size() const { return size_; }
   std::size_t capacity() const { return capacity_; }
   bool empty() const { return size_ == 0; }
   T& operator[](std::size_t i) { return data_[i]; }
   T const& operator[](std::size_t i) const { return data_[i]; }
   T* begin() { return data_; }
   T* end() { return data_ + size_; }
   bool isInline() const { return data_ == inlineData(); }

private:
   T* inlineData() const { return reinterpret_cast<T*>(const_cast<unsigned char*>(storage_)); }

   alignas(T) unsigned char storage_[sizeof(T) * N];
   T* data_ = inlineData();
   std::size_t size_ = 0;
   std::size_t capacity_ = N;
};

}  // namespace Zel

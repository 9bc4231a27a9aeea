// Network byte order for the attribute log's numbers, independent of the host's order: the codec's
// readers and writers convert every number through these.
#pragma once

#include <Zel/Types.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Zel::BigEndian {

template <class T>
inline T swapped(T v) {
   static_assert(std::is_unsigned_v<T>);
   if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
      return v;
   } else if constexpr (sizeof(T) == 2) {
      return static_cast<T>(__builtin_bswap16(v));
   } else if constexpr (sizeof(T) == 4) {
      return static_cast<T>(__builtin_bswap32(v));
   } else {
      return static_cast<T>(__builtin_bswap64(v));
   }
}

template <class T>
inline void store(T v, U8* dst) {
   v = swapped(v);
   std::memcpy(dst, &v, sizeof v);
}

template <class T>
inline T load(U8 const* src) {
   T v;
   std::memcpy(&v, src, sizeof v);
   return swapped(v);
}

}  // namespace Zel::BigEndian

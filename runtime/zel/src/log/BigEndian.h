// Network byte order for the attribute log's numbers, independent of the host's order.
#pragma once

#include <Zel/Types.h>

#include <cstddef>

namespace Zel::BigEndian {

template <class T>
inline void store(T v, U8* dst) {
   for (std::size_t i = sizeof(T); i-- > 0;) {
      dst[i] = static_cast<U8>(v);
      v = static_cast<T>(v >> 8);
   }
}

template <class T>
inline T load(U8 const* src) {
   T v = 0;
   for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | src[i]);
   return v;
}

}  // namespace Zel::BigEndian

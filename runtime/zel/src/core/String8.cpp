/*
 * Formats printf-style text, using the heap buffer only when 256 stack bytes are too few.
 */
#include <Zel/String8.h>

#include <cstdarg>
#include <cstdio>

namespace Zel {

String8 format(char const* fmt, ...) {
   char small[256];
   va_list ap;
   va_start(ap, fmt);
   int n = std::vsnprintf(small, sizeof small, fmt, ap);
   va_end(ap);
   if (n < 0) return String8();
   // 255 characters fit; 256 do not, because of the terminator.
   if (static_cast<std::size_t>(n) < sizeof small)
      return String8(small, static_cast<std::size_t>(n));
   std::string big(static_cast<std::size_t>(n) + 1, '\0');
   // The first pass used up ap.
   va_start(ap, fmt);
   std::vsnprintf(big.data(), big.size(), fmt, ap);
   va_end(ap);
   big.resize(static_cast<std::size_t>(n));
   return String8(std::move(big));
}

}  // namespace Zel

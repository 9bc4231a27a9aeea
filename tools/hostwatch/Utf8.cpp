/*
 * Checks and decodes UTF-8 one sequence at a time. The length function does the judging, the
 * decoder relies on its result, and the replacing copy steps through a string by it.
 */
#include "Utf8.h"

namespace HostwatchTool {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

}  // namespace

// Needs i < s.size(), since the lead byte is read before the first bounds check.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
   auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
   unsigned char const lead = byte(0);
   if (lead < 0x80) return 1;
   std::size_t length;
   if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
   } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
   } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
   } else {
      return 0;  // a continuation byte, an overlong two-byte lead, or beyond U+10FFFF
   }
   if (i + length > s.size()) return 0;
   for (std::size_t k = 1; k < length; ++k) {
      if (!isContinuation(byte(k))) return 0;
   }
   // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
   unsigned char const second = byte(1);
   if (lead == 0xe0 && second < 0xa0) return 0;
   // For example, ed a0 80 would decode to U+D800, a surrogate.
   if (lead == 0xed && second > 0x9f) return 0;
   if (lead == 0xf0 && second < 0x90) return 0;
   if (lead == 0xf4 && second > 0x8f) return 0;
   return length;
}

char32_t utf8Decode(std::string_view s, std::size_t i, std::size_t length) {
   auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
   // Indexed by sequence length; each mask keeps the lead byte's payload bits. For e2 82 ac the
   // value goes 0x2, 0x82, 0x20ac.
   static constexpr unsigned char leadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
   char32_t c = byte(0) & leadMask[length];
   for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3f);
   return c;
}

std::string utf8Valid(std::string_view s) {
   std::string valid;
   valid.reserve(s.size());
   for (std::size_t i = 0; i < s.size();) {
      std::size_t const length = utf8SequenceLength(s, i);
      if (length == 0) {
         valid += "\xef\xbf\xbd";
         // Moves one byte on, not past the broken sequence, so e2 82 41 gives two U+FFFD and then
         // keeps the "A".
         ++i;
      } else {
         valid.append(s, i, length);
         i += length;
      }
   }
   return valid;
}

}  // namespace HostwatchTool

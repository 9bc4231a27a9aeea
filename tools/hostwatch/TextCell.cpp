/*
 * Escapes text one character or bad byte at a time, and counts the characters of the result.
 */
#include "TextCell.h"

#include <cstdio>

#include "Utf8.h"

namespace HostwatchTool {

std::string shown(std::string_view s) {
   std::string out;
   for (std::size_t i = 0; i < s.size();) {
      unsigned char const c = static_cast<unsigned char>(s[i]);
      std::size_t const length = utf8SequenceLength(s, i);
      // A bad byte is escaped alone, and the scan resumes at the next one.
      if (length == 0 || c < 0x20 || c == 0x7f) {
         char buf[8];
         std::snprintf(buf, sizeof buf, "\\x%02x", c);
         out += buf;
         ++i;
      } else if (c == '\\') {
         out += "\\\\";
         ++i;
      } else {
         out.append(s, i, length);
         i += length;
      }
   }
   return out;
}

std::size_t width(std::string_view shownText) {
   std::size_t n = 0;
   for (char c : shownText) {
      // Bytes of the form 10xxxxxx continue a character, so a two-byte one counts once.
      if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
   }
   return n;
}

}  // namespace HostwatchTool

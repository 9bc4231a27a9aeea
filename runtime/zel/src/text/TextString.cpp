/*
 * Writes strings as quoted, escaped text and reads them back. The writer emits only printable
 * ASCII in single quotes, so any bytes fit on one line. The reader takes either kind of quote,
 * undoes every escape that the writer makes, and moves the caller's iterator only after the
 * closing quote.
 */
#include <Zel/Exception.h>
#include <Zel/TextScan.h>
#include <Zel/TextString.h>

#include <string>

namespace Zel {

String8 valueToStrep(String8 const& s) {
   std::string out;
   out.reserve(s.size() + 2);
   out += '\'';
   for (char c : s.view()) {
      // Unsigned, because a plain char may be negative from 0x80 on, and the shift below would
      // then give a negative index.
      auto u = static_cast<unsigned char>(c);
      switch (c) {
         case '\\':
            out += "\\\\";
            break;
         case '\'':
            out += "\\'";
            break;
         case '\n':
            out += "\\n";
            break;
         case '\t':
            out += "\\t";
            break;
         case '\r':
            out += "\\r";
            break;
         default:
            // Other bytes become two hex digits each, so 0x07 is written as \x07; a multi-byte
            // character is escaped byte by byte.
            if (u >= 0x20 && u < 0x7f) {
               out += c;
            } else {
               out += "\\x";
               out += hexDigits[u >> 4];
               out += hexDigits[u & 0xf];
            }
      }
   }
   out += '\'';
   return String8(std::move(out));
}

String8 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, String8*) {
   String8::IteratorConst p = it;
   skipWhitespace(p, end);
   if (p == end || (*p != '\'' && *p != '"')) {
      throw RangeException("expected a quoted string, found " + textFound(p, end));
   }
   String8::IteratorConst const start = p;
   // Only the same character closes the string, so the other kind of quote may stand inside
   // unescaped.
   char const quote = *p++;
   std::string out;
   for (;;) {
      if (p == end) {
         throw RangeException("unterminated string starting at " + textFound(start, end));
      }
      char c = *p++;
      if (c == quote) break;
      if (c != '\\') {
         out += c;
         continue;
      }
      if (p == end) {
         throw RangeException("unterminated string starting at " + textFound(start, end));
      }
      // Points at the backslash, so that an error shows the escape from its start.
      String8::IteratorConst const escape = p - 1;
      switch (*p++) {
         case '\\':
            out += '\\';
            break;
         case '\'':
            out += '\'';
            break;
         case '"':
            out += '"';
            break;
         case 'n':
            out += '\n';
            break;
         case 't':
            out += '\t';
            break;
         case 'r':
            out += '\r';
            break;
         case 'x': {
            int hi = p != end ? hexDigitValue(*p) : -1;
            // The second digit is looked at only if the first is valid, which also keeps p + 1
            // from passing `end`. A negative `lo` thus covers both digits; \x41 gives 4 * 16 + 1 =
            // 65, an 'A'.
            int lo = hi >= 0 && p + 1 != end ? hexDigitValue(p[1]) : -1;
            if (lo < 0) {
               throw RangeException("bad \\x escape in string, expected two hex digits at " +
                                    textFound(escape, end));
            }
            out += static_cast<char>(hi * 16 + lo);
            p += 2;
            break;
         }
         default:
            throw RangeException("bad escape in string at " + textFound(escape, end));
      }
   }
   it = p;
   return String8(std::move(out));
}

}  // namespace Zel

/*
 * Helpers for text readers: they skip whitespace, match a fixed pattern and describe the text
 * found, for error messages.
 */
#include <Zel/Exception.h>
#include <Zel/TextScan.h>
#include <Zel/TextString.h>

#include <cstring>

namespace Zel {

namespace {

// Long enough to recognise the place, short enough to keep a message on one line.
constexpr std::size_t foundSnippetLength = 20;

}  // namespace

void skipWhitespace(String8::IteratorConst& it, String8::IteratorConst const& end) {
   while (it != end && isTextSpace(*it)) ++it;
}

// A space in `pattern` matches any run of whitespace, even an empty one, so "a b" accepts both
// "ab" and "a   b"; all else must match exactly. `it` moves only once the whole pattern has
// matched.
void needString(String8::IteratorConst& it, String8::IteratorConst const& end,
                char const* pattern) {
   String8::IteratorConst p = it;
   char const* q = pattern;
   while (*q) {
      if (*q == ' ') {
         skipWhitespace(p, end);
         ++q;
         continue;
      }
      std::size_t tokenLength = std::strcspn(q, " ");
      std::size_t available = static_cast<std::size_t>(end - p);
      if (available < tokenLength || std::memcmp(p, q, tokenLength) != 0) {
         throw RangeException("expected " + valueToStrep(String8(q, tokenLength)) + ", found " +
                              textFound(p, end));
      }
      p += tokenLength;
      q += tokenLength;
   }
   it = p;
}

// Quoting escapes line breaks and control characters in the snippet. The dots stand outside the
// quotes, so they cannot be taken for text that was found.
String8 textFound(String8::IteratorConst it, String8::IteratorConst const& end) {
   if (it == end) return "end of text";
   std::size_t n = static_cast<std::size_t>(end - it);
   if (n <= foundSnippetLength) return valueToStrep(String8(it, n));
   return valueToStrep(String8(it, foundSnippetLength)) + "...";
}

}  // namespace Zel

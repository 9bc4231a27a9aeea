// Scanning text forms: whitespace, fixed patterns, and naming what a reader found.
//
// Every text reader of the runtime walks a pair (current position, end) and follows two rules
// that callers can rely on: a reader skips whitespace before its value but never after it, and a
// reader that fails raises a Zel::RangeException and leaves the position where it was, so a
// failed parse consumes nothing.
#pragma once

#include <Zel/String8.h>

namespace Zel {

constexpr bool isTextSpace(char c) {
   return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Lower-case hex digits for printers, and the value of a hex digit of either case (-1 if none).
inline constexpr char hexDigits[] = "0123456789abcdef";
constexpr int hexDigitValue(char c) {
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

void skipWhitespace(String8::IteratorConst& it, String8::IteratorConst const& end);

// Matches `pattern` at `it` and moves past it. A blank in the pattern accepts any run of
// whitespace, including none; every other character must be present as it is. On a mismatch,
// raises a RangeException naming the expected token and the text found, and leaves `it` alone.
void needString(String8::IteratorConst& it, String8::IteratorConst const& end, char const* pattern);

// The text at `it` for an error message: the next few characters quoted, or "end of text".
String8 textFound(String8::IteratorConst it, String8::IteratorConst const& end);

}  // namespace Zel

/*
 * Converts floating-point values to text and back. Reading has two stages: a scanner finds the end
 * of the number and classifies it, then std::from_chars converts finite numbers, while infinities
 * and NaNs come from numeric_limits. Text that is no number, or one out of range, throws, and the
 * caller's iterator moves only on success. Writing gives the shortest decimal that reads back as
 * the same double.
 */
#include <Zel/Exception.h>
#include <Zel/TextNumber.h>
#include <Zel/TextScan.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace Zel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only `word` is folded, so `lower` must be passed in lower case.
bool equalsIgnoringCase(std::string_view word, std::string_view lower) {
   if (word.size() != lower.size()) return false;
   for (std::size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[i]) return false;
   }
   return true;
}

// One number token, located and classified; `digits` is the text that from_chars reads (the
// number without a leading '+').
struct NumberToken {
   enum class Kind { finite, infinity, nan };
   Kind kind = Kind::finite;
   bool negative = false;
   // A view into the scanned text, which must outlive the token.
   std::string_view digits;
   String8::IteratorConst after = nullptr;
};

NumberToken scanNumber(String8::IteratorConst start, String8::IteratorConst const& end) {
   String8::IteratorConst p = start;
   NumberToken t;
   if (p != end && (*p == '+' || *p == '-')) {
      t.negative = *p == '-';
      ++p;
   }
   String8::IteratorConst const body = p;
   if (p != end && isLetter(*p)) {
      while (p != end && isLetter(*p)) ++p;
      // The whole run of letters is one word, so "infx" is refused rather than read as inf with an
      // x left over.
      std::string_view word(body, static_cast<std::size_t>(p - body));
      if (equalsIgnoringCase(word, "nan")) {
         t.kind = NumberToken::Kind::nan;
      } else if (equalsIgnoringCase(word, "inf") || equalsIgnoringCase(word, "infinity")) {
         t.kind = NumberToken::Kind::infinity;
      } else {
         throw RangeException("expected a number, found " + textFound(start, end));
      }
      t.after = p;
      return t;
   }
   // Counted on both sides of the point, so "5." and ".5" are numbers and a lone "." is not.
   std::size_t mantissaDigits = 0;
   while (p != end && isDigit(*p)) ++p, ++mantissaDigits;
   if (p != end && *p == '.') {
      ++p;
      while (p != end && isDigit(*p)) ++p, ++mantissaDigits;
   }
   if (mantissaDigits == 0) {
      throw RangeException("expected a number, found " + textFound(start, end));
   }
   // An 'e' after the digits commits to an exponent: "1e" throws instead of reading as 1 with the
   // 'e' left over.
   if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end && (*p == '+' || *p == '-')) ++p;
      if (p == end || !isDigit(*p)) {
         throw RangeException("malformed exponent in number at " + textFound(start, end));
      }
      while (p != end && isDigit(*p)) ++p;
   }
   // from_chars accepts a leading '-' but not a '+'. Reading *start is valid here because at least
   // one digit was found.
   String8::IteratorConst const digitsStart = (*start == '+') ? start + 1 : start;
   t.digits = std::string_view(digitsStart, static_cast<std::size_t>(p - digitsStart));
   t.after = p;
   return t;
}

template <class F>
F specialValue(NumberToken const& t) {
   F v = t.kind == NumberToken::Kind::nan ? std::numeric_limits<F>::quiet_NaN()
                                          : std::numeric_limits<F>::infinity();
   return t.negative ? -v : v;
}

template <class F>
std::errc parseDigits(NumberToken const& t, F& v) {
   auto r = std::from_chars(t.digits.data(), t.digits.data() + t.digits.size(), v);
   // The token was checked above, so from_chars either reads all of it or reports the range.
   if (r.ec == std::errc() && r.ptr != t.digits.data() + t.digits.size()) {
      return std::errc::invalid_argument;
   }
   return r.ec;
}

[[noreturn]] void throwOutOfRange(NumberToken const& t, char const* type) {
   throw RangeException("number out of range for a " + String8(type) + ": " + String8(t.digits));
}

}  // namespace

String8 valueToStrep(double v) {
   // The sign of a NaN is not written: "-nan" can be read, but comes back as "nan".
   if (std::isnan(v)) return "nan";
   if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
   // The longest results, such as -1.7976931348623157e+308, take 24 characters, so to_chars has
   // room. It writes no terminating zero, hence the explicit length below.
   char buf[32];
   auto r = std::to_chars(buf, buf + sizeof buf, v);
   return String8(buf, static_cast<std::size_t>(r.ptr - buf));
}

double sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, double*) {
   String8::IteratorConst p = it;
   skipWhitespace(p, end);
   NumberToken t = scanNumber(p, end);
   double v;
   if (t.kind != NumberToken::Kind::finite) {
      v = specialValue<double>(t);
   } else if (parseDigits(t, v) != std::errc()) {
      // Reached for text such as 1e999, for which from_chars reports an error and stores no value
      // in v.
      throwOutOfRange(t, "double");
   }
   it = t.after;
   return v;
}

long double sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end,
                            long double*) {
   String8::IteratorConst p = it;
   skipWhitespace(p, end);
   NumberToken t = scanNumber(p, end);
   long double v;
   if (t.kind != NumberToken::Kind::finite) {
      v = specialValue<long double>(t);
   } else {
      if (parseDigits(t, v) != std::errc()) throwOutOfRange(t, "long double");
      // Decimal to long double to double rounds twice and can miss the double nearest to the
      // text; the double read directly is then the one to keep.
      double d;
      // If the text is beyond the range of double but not of long double, the second read fails
      // and v stays. It also stays when it rounds to d, which keeps its extra digits.
      if (parseDigits(t, d) == std::errc() && static_cast<double>(v) != d) v = d;
   }
   it = t.after;
   return v;
}

}  // namespace Zel

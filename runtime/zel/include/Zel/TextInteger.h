// The text form of an integer: plain decimal, with a '-' for negative numbers.
//
// The readers check the range of the type being read (or a tighter one the caller gives) and
// name the value in their errors ("forwarding database id out of range: 70000 (at most
// 65535)"); out-of-range text never wraps.
#pragma once

#include <Zel/String8.h>
#include <Zel/Types.h>

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Zel {

// The integer types that have a decimal text form: U8 is a number here, but bool and the
// character types are not.
template <class T>
concept DecimalInteger =
    std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool> &&
    !std::same_as<std::remove_cv_t<T>, char> && !std::same_as<std::remove_cv_t<T>, char8_t> &&
    !std::same_as<std::remove_cv_t<T>, char16_t> && !std::same_as<std::remove_cv_t<T>, char32_t> &&
    !std::same_as<std::remove_cv_t<T>, wchar_t>;

// Without these a bool or a char would quietly print as a double.
String8 valueToStrep(bool) = delete;
String8 valueToStrep(char) = delete;

template <DecimalInteger T>
String8 valueToStrep(T v) {
   char buf[24];
   auto r = std::to_chars(buf, buf + sizeof buf, v);
   return String8(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Reads decimal digits (no sign) at `it`, after whitespace, and checks the value against `max`.
// `what` names the value in error messages. No digits, or a value above `max`, raises a
// RangeException and leaves `it` alone.
U64 readUnsigned(String8::IteratorConst& it, String8::IteratorConst const& end, U64 max,
                 char const* what);

// As readUnsigned, with an optional sign and the range [min, max].
std::int64_t readSigned(String8::IteratorConst& it, String8::IteratorConst const& end,
                        std::int64_t min, std::int64_t max, char const* what);

template <DecimalInteger T>
T sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, T*) {
   if constexpr (std::is_unsigned_v<T>) {
      return static_cast<T>(readUnsigned(it, end, std::numeric_limits<T>::max(), "integer"));
   } else {
      return static_cast<T>(readSigned(it, end, std::numeric_limits<T>::min(),
                                       std::numeric_limits<T>::max(), "integer"));
   }
}

}  // namespace Zel

// Zel::sequenceToValue<T>(it, end): read one value of any type that has a text form.
//
// This is the customization point through which the generic readers (deserializeAttr,
// strepToValue) reach a type's own parser. A type takes part in one of two ways, tried in order:
//   1. an overload `T sequenceToValue(String8::IteratorConst& it,
//      String8::IteratorConst const& end, T*)` in the type's own namespace, found by
//      argument-dependent lookup through the T* tag (or declared before this header for types
//      without a namespace, as the runtime does for numbers);
//   2. a text constructor `T(String8::IteratorConst& it, String8::IteratorConst const& end)`.
// Either must follow the reader rules of TextScan.h: skip whitespace before the value, leave
// `it` after it, and on failure raise a RangeException and leave `it` alone.
#pragma once

#include <Zel/String8.h>
#include <Zel/TextInteger.h>
#include <Zel/TextNumber.h>
#include <Zel/TextString.h>

#include <concepts>

namespace Zel {

template <class T, class It>
concept ReadableByOverload = requires(It& it, It const& end) {
   { sequenceToValue(it, end, static_cast<T*>(nullptr)) } -> std::convertible_to<T>;
};

template <class T, class It>
concept ReadableByConstructor = std::constructible_from<T, It&, It const&>;

template <class T, class It = String8::IteratorConst>
requires ReadableByOverload<T, It> || ReadableByConstructor<T, It> T
sequenceToValue(It& it, It const& end) {
   if constexpr (ReadableByOverload<T, It>) {
      return sequenceToValue(it, end, static_cast<T*>(nullptr));
   } else {
      return T(it, end);
   }
}

}  // namespace Zel

// Zel::strepToValue<T>(text): parse a whole string as one value of type T.
//
// The rule: the value's reader must consume the whole text. Whatever it leaves, even a single
// blank, is junk and raises a RangeException with Exception::deserializeJunkId and the message
// "junk at column N deserializing TEXT" (N counts bytes from 0); no value is returned. Whether
// blanks after a value belong to it is the value's reader's business, not this one's.
#pragma once

#include <Zel/Exception.h>
#include <Zel/String8.h>
#include <Zel/TextValue.h>

namespace Zel {

[[noreturn]] void throwDeserializeJunk(String8 const& text, long long column);

// Raises the junk error unless `stop` is the end of `text`.
inline void requireWholeText(String8 const& text, String8::IteratorConst stop) {
   if (stop != text.end()) throwDeserializeJunk(text, stop - text.begin());
}

template <class T>
T strepToValue(String8 const& text, T* = nullptr) {
   String8::IteratorConst it = text.begin();
   T value = sequenceToValue<T, String8::IteratorConst>(it, text.end());
   requireWholeText(text, it);
   return value;
}

}  // namespace Zel

/*
 * Throws the recoverable range error for leftover text, with its column and the text.
 */
#include <Zel/TextWhole.h>

namespace Zel {

void throwDeserializeJunk(String8 const& text, long long column) {
   throw RangeException(format("junk at column %lld deserializing %s", column, text.c_str()),
                        Exception::IdBitArray(Exception::deserializeJunkId), true);
}

}  // namespace Zel

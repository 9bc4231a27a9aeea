// Fuzz target: every value codec of the attribute log (ValueCodecs.h). The input's first byte
// names the row, the second where in the receive ring the value lies, the rest is the encoded
// value; the row's rules are checked on it.
#include <cstddef>
#include <cstdint>

#include "ValueCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
   hwfuzz::checkValueInput(hwfuzz::wireCodecs(), std::span<Zel::U8 const>(data, size));
   return 0;
}

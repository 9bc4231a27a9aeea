// Fuzz target: every text reader and printer of a value (ValueCodecs.h). The input's first byte
// names the row, the rest is the text to read; the row's rules are checked on it.
#include <cstddef>
#include <cstdint>

#include "ValueCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
   hwfuzz::checkValueInput(hwfuzz::textCodecs(), std::span<Zel::U8 const>(data, size));
   return 0;
}

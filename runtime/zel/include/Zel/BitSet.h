// A fixed-width set of flag bits held in one machine word.
//
// Positions outside [0, bits) are a programming error and raise an assertion.
#pragma once

#include <Zel/Exception.h>

#include <cstdint>

namespace Zel {

template <int bits>
class BitSet {
   static_assert(bits > 0 && bits <= 32);

public:
   constexpr BitSet() = default;
   constexpr explicit BitSet(std::uint32_t value) : value_(value & allBits()) {}

   bool bit(int pos) const {
      check(pos);
      return (value_ >> pos) & 1u;
   }
   void bitIs(int pos, bool value) {
      check(pos);
      value_ = value ? (value_ | (1u << pos)) : (value_ & ~(1u << pos));
   }
   constexpr std::uint32_t value() const { return value_; }
   constexpr void valueIs(std::uint32_t v) { value_ = v & allBits(); }

   friend constexpr bool operator==(BitSet a, BitSet b) { return a.value_ == b.value_; }

   static constexpr std::uint32_t allBits() {
      return bits == 32 ? 0xffffffffu : ((1u << bits) - 1u);
   }

private:
   static void check(int pos) { ZEL_ASSERT(pos >= 0 && pos < bits); }
   std::uint32_t value_ = 0;
};

}  // namespace Zel

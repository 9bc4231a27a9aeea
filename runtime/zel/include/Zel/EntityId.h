// Zel::EntityId: the 64-bit number by which two processes name one streamed entity.
//
// Every attribute-log message carries the id of the entity it is about. An id is assigned by the
// side that publishes the entity, and an assigned id always has its lowest bit set; a value with
// the lowest bit clear (0 included) is a placeholder that must not be used to route messages.
// The type is a value, not an alias of U64, so that an id cannot be mixed up with a counter.
#pragma once

#include <Zel/Types.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>

namespace Zel {

class EntityId {
public:
   constexpr EntityId() = default;
   constexpr explicit EntityId(U64 value) : value_(value) {}

   constexpr U64 value() const { return value_; }
   constexpr bool isAssigned() const { return (value_ & 1u) != 0; }

   // Spreads ids that differ only in their high bits, since publishers hand out ids by counting.
   constexpr std::size_t hash() const {
      U64 x = value_;
      x ^= x >> 33;
      x *= 0xff51afd7ed558ccdull;
      x ^= x >> 33;
      return static_cast<std::size_t>(x);
   }

   friend constexpr bool operator==(EntityId, EntityId) = default;
   friend constexpr std::strong_ordering operator<=>(EntityId, EntityId) = default;

private:
   U64 value_ = 0;
};

// Prints the id in hexadecimal ("0x2b"), the form in which ids are easiest to compare by eye.
std::ostream& operator<<(std::ostream& os, EntityId id);

}  // namespace Zel

template <>
struct std::hash<Zel::EntityId> {
   std::size_t operator()(Zel::EntityId id) const noexcept { return id.hash(); }
};

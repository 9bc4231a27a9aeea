// Linkos::EthAddr: a 48-bit Ethernet (MAC) address.
//
// A plain 6-byte value, byte-aligned, so it packs into records without padding. Bytes are held
// in transmission order, and comparison is byte-wise in that order. The text form is six
// lower-case hex pairs joined by colons, 00:1c:73:0a:0b:0c; the reader also takes the dotted
// form 001c.730a.0b0c, either form optionally in quotes. In the attribute log it is its six
// bytes, in transmission order.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/StreamBogon.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <array>
#include <compare>
#include <cstddef>

namespace Zel::NboAttrLog {
class Out;
class In;
}  // namespace Zel::NboAttrLog

namespace Zel {
class ZelType;
}

namespace Linkos {

class EthAddr {
public:
   // The descriptor of the type, registered as "Linkos::EthAddr".
   static Zel::ZelType* _fwkType();

   static constexpr std::size_t length = 6;

   // 00:00:00:00:00:00
   constexpr EthAddr() noexcept = default;
   constexpr EthAddr(Zel::U8 b0, Zel::U8 b1, Zel::U8 b2, Zel::U8 b3, Zel::U8 b4, Zel::U8 b5)
       : bytes_{b0, b1, b2, b3, b4, b5} {}
   constexpr explicit EthAddr(std::array<Zel::U8, length> const& b)
       : bytes_{b[0], b[1], b[2], b[3], b[4], b[5]} {}
   // Reads the six bytes written by operator<<; a short message raises a RangeException and
   // consumes nothing.
   EthAddr(Zel::NboAttrLog::In* in, Zel::StreamBogon);

   constexpr Zel::U8 operator[](std::size_t i) const { return bytes_[i]; }
   constexpr Zel::U8 const* data() const { return bytes_; }
   constexpr bool isZero() const { return *this == EthAddr(); }

   constexpr Zel::U32 hash() const {
      Zel::U32 h = 2166136261u;
      for (Zel::U8 b : bytes_) {
         h ^= b;
         h *= 16777619u;
      }
      h ^= h >> 16;
      h *= 0x85ebca6bu;
      h ^= h >> 13;
      h *= 0xc2b2ae35u;
      h ^= h >> 16;
      return h;
   }

   friend constexpr bool operator==(EthAddr const&, EthAddr const&) = default;
   friend constexpr std::strong_ordering operator<=>(EthAddr const&, EthAddr const&) = default;

private:
   Zel::U8 bytes_[length] = {};
};

static_assert(sizeof(EthAddr) == 6 && alignof(EthAddr) <= 2);

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, EthAddr const& a);
Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, EthAddr const& a);

Zel::String8 valueToStrep(EthAddr const& a);

// Whitespace before the address is skipped. Anything but the two forms above, including an
// address followed directly by another hex digit, ':' or '.', raises a RangeException and
// leaves `it` alone.
EthAddr sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                        EthAddr*);

}  // namespace Linkos

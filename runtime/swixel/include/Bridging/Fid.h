// Bridging::Fid: the id of a forwarding database (a filtering database, in 802.1Q terms).
//
// A 16-bit number that converts to and from U16 implicitly, so it compares, hashes and indexes
// like one; the class exists so that a fid is a type of its own in attribute and key
// signatures. Its text form is the decimal number; in the attribute log it is a u16, read back
// with In::nextU16().
#pragma once

#include <Zel/Ptr.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

namespace Zel::NboAttrLog {
class Out;
}  // namespace Zel::NboAttrLog

namespace Zel {
class ZelType;
}

namespace Bridging {

class Fid {
public:
   // The descriptor of the type, registered as "Bridging::Fid".
   static Zel::ZelType* _fwkType();

   constexpr Fid(Zel::U16 value = 0) noexcept : value_(value) {}
   // Reads a decimal 0..65535 (whitespace before it is skipped). Anything else raises a
   // RangeException and leaves `it` alone.
   Fid(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);

   constexpr operator Zel::U16() const noexcept { return value_; }
   constexpr Zel::U16 value() const noexcept { return value_; }
   constexpr Zel::U32 hash() const noexcept { return value_; }

private:
   Zel::U16 value_;
};

static_assert(sizeof(Fid) == 2);

Zel::NboAttrLog::Out* operator<<(Zel::NboAttrLog::Out* out, Fid fid);
Zel::NboAttrLog::Out* operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, Fid fid);

Zel::String8 valueToStrep(Fid const& fid);

inline Fid sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end,
                           Fid*) {
   return Fid(it, end);
}

}  // namespace Bridging

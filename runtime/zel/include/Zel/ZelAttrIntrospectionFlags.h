// Zel::ZelAttrIntrospectionFlags: what an introspection client needs to know about an attribute
// beyond its type, as a set of six bits.
//
// The rule: only the low six bits exist; building or setting a value above 0x3f is refused with
// a RangeException, so a set that exists is always valid.
#pragma once

#include <Zel/Types.h>

namespace Zel {

class ZelAttrIntrospectionFlags {
public:
   // The attribute's value does not depend on the other attributes of its owner.
   static constexpr U32 isIndependentDomainAttr_ = 0x02;
   // The attribute is computed on request (a function of the owner), not stored.
   static constexpr U32 isFunction_ = 0x08;
   // A collection that keeps its members in an index of its own, keyed by an attribute of the
   // member.
   static constexpr U32 hasInternalIndex_ = 0x20;
   static constexpr U32 allBits = 0x3f;

   constexpr ZelAttrIntrospectionFlags() = default;
   // Not explicit: the flags are usually written as a number or an or of the named values.
   ZelAttrIntrospectionFlags(U32 value);

   constexpr U32 value() const { return value_; }
   void valueIs(U32 value);
   constexpr bool has(U32 bits) const { return (value_ & bits) == bits; }

   friend constexpr bool operator==(ZelAttrIntrospectionFlags, ZelAttrIntrospectionFlags) = default;

private:
   static void check(U32 value);
   U32 value_ = 0;
};

}  // namespace Zel

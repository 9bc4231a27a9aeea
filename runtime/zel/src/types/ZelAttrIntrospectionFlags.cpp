/*
 * Both ways of setting the flag word check it first, so a value above allBits throws and, in
 * valueIs, leaves the stored one unchanged.
 */
#include <Zel/Exception.h>
#include <Zel/ZelAttrIntrospectionFlags.h>

namespace Zel {

ZelAttrIntrospectionFlags::ZelAttrIntrospectionFlags(U32 value) {
   check(value);
   value_ = value;
}

void ZelAttrIntrospectionFlags::valueIs(U32 value) {
   check(value);
   value_ = value;
}

void ZelAttrIntrospectionFlags::check(U32 value) {
   if (value > allBits) throw RangeException("ZelAttrIntrospectionFlags::value > 0x3f not allowed");
}

}  // namespace Zel

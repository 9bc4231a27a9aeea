#include <Zel/Builtin.h>

namespace Zel {

ZelType* newValueType(char const* name, char const* fullName, unsigned int size) {
   ZelType::ZelTypeFlags flags;
   flags.bitIs(ZelType::ZelTypeFlags::isValueWord, ZelType::ZelTypeFlags::isValueBit, true);
   auto* t = new ZelType(name, nullptr, nullptr, flags);
   t->isNondestructingIs(true);
   t->sizeIs(size);
   ZelType::typeNodeIs(t, fullName);
   return t;
}

template <>
ZelType* Builtin<bool>::_fwkType() {
   static ZelType* t = newValueType("bool", "bool", sizeof(bool));
   return t;
}

template <>
ZelType* Builtin<unsigned int>::_fwkType() {
   static ZelType* t = newValueType("U32", "Zel::U32", sizeof(unsigned int));
   return t;
}

template <>
ZelType* Builtin<unsigned long long>::_fwkType() {
   static ZelType* t = newValueType("U64", "Zel::U64", sizeof(unsigned long long));
   return t;
}

template <>
ZelType* Builtin<double>::_fwkType() {
   static ZelType* t = [] {
      ZelType* d = newValueType("double", "double", sizeof(double));
      ZelType::typeNodeIs(d, "Zel::Seconds");
      return d;
   }();
   return t;
}

template <>
ZelType* Builtin<String8>::_fwkType() {
   static ZelType* t = newValueType("String8", "Zel::String8", sizeof(String8));
   return t;
}

template <>
ZelType* Builtin<Name>::_fwkType() {
   static ZelType* t = newValueType("Name", "Zel::Name", sizeof(Name));
   return t;
}

}  // namespace Zel

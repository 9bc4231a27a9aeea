/*
 * Supplies the type descriptors of the built-in value types and reads bool from text. Each
 * _fwkType() keeps its descriptor in a function-local static: it is made on the first call, once
 * even if threads race, and later calls return the same pointer.
 */
#include <Zel/Builtin.h>
#include <Zel/GenericIfValue.h>

namespace Zel {

void zelValueTypeRegister(ZelType* t, char const* fullName, unsigned int size) {
   t->isNondestructingIs(true);
   t->sizeIs(size);
   ZelType::typeNodeIs(t, fullName);
}

ZelType* newValueType(char const* name, char const* fullName, unsigned int size) {
   ZelType::ZelTypeFlags flags;
   flags.bitIs(ZelType::ZelTypeFlags::isValueWord, ZelType::ZelTypeFlags::isValueBit, true);
   auto* t = new ZelType(name, nullptr, nullptr, flags);
   zelValueTypeRegister(t, fullName, size);
   return t;
}

// The match is exact: "True", "1" and " true" are all refused.
bool ValueText<bool>::parse(String8 const& text) {
   if (text == "true") return true;
   if (text == "false") return false;
   throw RangeException("expected true or false, found " + valueToStrep(text));
}

template <>
ZelType* Builtin<bool>::_fwkType() {
   static ZelType* t = newValueTypeOf<bool>("bool", "bool");
   return t;
}

template <>
ZelType* Builtin<unsigned int>::_fwkType() {
   static ZelType* t = newValueTypeOf<unsigned int>("U32", "Zel::U32");
   return t;
}

template <>
ZelType* Builtin<unsigned long long>::_fwkType() {
   static ZelType* t = newValueTypeOf<unsigned long long>("U64", "Zel::U64");
   return t;
}

template <>
ZelType* Builtin<double>::_fwkType() {
   static ZelType* t = [] {
      ZelType* d = newValueTypeOf<double>("double", "double");
      // The same descriptor also gets the node name Zel::Seconds. Doing this inside the
      // initializer makes it happen once and before any caller has the pointer.
      ZelType::typeNodeIs(d, "Zel::Seconds");
      return d;
   }();
   return t;
}

template <>
ZelType* Builtin<String8>::_fwkType() {
   static ZelType* t = newValueTypeOf<String8>("String8", "Zel::String8");
   return t;
}

template <>
ZelType* Builtin<Name>::_fwkType() {
   static ZelType* t = newValueTypeOf<Name>("Name", "Zel::Name");
   return t;
}

}  // namespace Zel

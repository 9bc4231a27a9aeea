// Zel::Builtin<T>: the descriptors of the language's and the runtime's basic value types, which
// attributes of every library use as their types.
//
//   Builtin<bool>                "bool"
//   Builtin<unsigned int>        "U32"     registered as "Zel::U32"
//   Builtin<unsigned long long>  "U64"     registered as "Zel::U64"
//   Builtin<double>              "double"  registered as "double" and as "Zel::Seconds"
//   Builtin<String8>             "String8" registered as "Zel::String8"
//   Builtin<Name>                "Name"    registered as "Zel::Name"
//
// Each is a value type whose size is sizeof(T), created on first use and registered under its
// full name then, so that a type-name string of a constructor argument resolves through
// ZelType::typeNode. Each makes generic interfaces of its values (GenericIfValue.h). The rule:
// only the types listed have a descriptor; any other T does not compile.
#pragma once

#include <Zel/String8.h>
#include <Zel/ZelType.h>

#include <concepts>

namespace Zel {

template <class T>
concept BuiltinValue =
    std::same_as<T, bool> || std::same_as<T, unsigned int> || std::same_as<T, unsigned long long> ||
    std::same_as<T, double> || std::same_as<T, String8> || std::same_as<T, Name>;

// Creates the nondestructing descriptor of a value type of `size` bytes and registers it under
// `fullName`; for the builtins below and the value types of other libraries.
ZelType* newValueType(char const* name, char const* fullName, unsigned int size);
// What newValueType does to a descriptor made elsewhere: marks it nondestructing, gives it its
// size and registers it under `fullName`.
void zelValueTypeRegister(ZelType* t, char const* fullName, unsigned int size);

template <BuiltinValue T>
class Builtin {
public:
   static ZelType* _fwkType();
};

template <>
ZelType* Builtin<bool>::_fwkType();
template <>
ZelType* Builtin<unsigned int>::_fwkType();
template <>
ZelType* Builtin<unsigned long long>::_fwkType();
template <>
ZelType* Builtin<double>::_fwkType();
template <>
ZelType* Builtin<String8>::_fwkType();
template <>
ZelType* Builtin<Name>::_fwkType();

}  // namespace Zel

// The values that the generic interfaces of the library hand out and take in: each C++ type of
// an attribute, a key or a field, with its descriptor, wrapped as a generic interface and taken
// back by typed access.
#pragma once

#include <Hostwatch/MacEvent.h>
#include <Zel/Builtin.h>
#include <Zel/GenericIf.h>
#include <Zel/ZelType.h>

#include <type_traits>

namespace Hostwatch {

// The descriptor of each value type, and the type that its generic interface holds (the
// counters' U64 is held as the unsigned long long of Zel::Builtin).
template <class T>
struct GenericValueOf;

template <>
struct GenericValueOf<bool> {
   using Held = bool;
   static Zel::ZelType* type() { return Zel::Builtin<bool>::_fwkType(); }
};
template <>
struct GenericValueOf<Zel::U32> {
   using Held = unsigned int;
   static Zel::ZelType* type() { return Zel::Builtin<unsigned int>::_fwkType(); }
};
template <>
struct GenericValueOf<Zel::U64> {
   using Held = unsigned long long;
   static Zel::ZelType* type() { return Zel::Builtin<unsigned long long>::_fwkType(); }
};
template <>
struct GenericValueOf<double> {
   using Held = double;
   static Zel::ZelType* type() { return Zel::Builtin<double>::_fwkType(); }
};
template <>
struct GenericValueOf<Zel::Name> {
   using Held = Zel::Name;
   static Zel::ZelType* type() { return Zel::Builtin<Zel::Name>::_fwkType(); }
};
template <>
struct GenericValueOf<Bridging::Fid> {
   using Held = Bridging::Fid;
   static Zel::ZelType* type() { return Bridging::Fid::_fwkType(); }
};
template <>
struct GenericValueOf<Bridging::EntryType> {
   using Held = Bridging::EntryType;
   static Zel::ZelType* type() { return Bridging::_fwkType_EntryType(); }
};
template <>
struct GenericValueOf<Linkos::EthAddr> {
   using Held = Linkos::EthAddr;
   static Zel::ZelType* type() { return Linkos::EthAddr::_fwkType(); }
};
template <>
struct GenericValueOf<Linkos::IntfId> {
   using Held = Linkos::IntfId;
   static Zel::ZelType* type() { return Linkos::IntfId::_fwkType(); }
};
template <>
struct GenericValueOf<MacEvent> {
   using Held = MacEvent;
   static Zel::ZelType* type() { return MacEvent::_fwkType(); }
};

template <class T>
Zel::Ptr<Zel::GenericIf> wrapValue(T const& v, bool isConst) {
   using Of = GenericValueOf<std::remove_cvref_t<T>>;
   typename Of::Held const held = v;
   return Of::type()->genericIf(static_cast<void const*>(&held), isConst);
}

// `gi` as a T; null raises the type error naming `what`.
template <class T>
T takeValue(Zel::GenericIf const* gi, char const* what) {
   using Of = GenericValueOf<T>;
   return static_cast<T>(Zel::genericValue<typename Of::Held>(gi, Of::type(), what));
}

// Every maker checks what it is about to hand out.
inline Zel::Ptr<Zel::GenericIf> validGenericIf(Zel::Ptr<Zel::GenericIf> gi) {
   if (!gi) Zel::throwRangeException("null ValidPtr");
   return gi;
}

}  // namespace Hostwatch

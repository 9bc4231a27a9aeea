// The descriptor operations that make generic interfaces: of an entity, of a MacEvent value, of
// a new instance built from its constructor arguments, and of what a text form names.
#include <Hostwatch/EntityRef.h>
#include <Hostwatch/GenericIf.h>
#include <Zel/GenericIfList.h>

#include "introspection/GenericValues.h"
#include "introspection/TypeDescriptors.h"

namespace Hostwatch {

namespace {

using Zel::Ptr;

// The generic interface of `p` as a T (null or foreign: of a null entity), active.
template <class T>
Ptr<Zel::GenericIf> entityGenericIf(Zel::PtrInterface* p, bool isConst) {
   auto* entity = dynamic_cast<T*>(p);
   Ptr<Zel::GenericIf> gi(new typename T::GenericIf_(entity, isConst));
   gi->hasNotificationActiveIs(true);
   return validGenericIf(std::move(gi));
}

template <class T>
Ptr<Zel::GenericIf> entityGenericIfFromStrep(Zel::ZelType const& type, Zel::String8 const& text,
                                             bool isConst) {
   Ptr<T> const entity = Zel::strepToValue<Ptr<T>>(text);
   return type.genericIf_(entity.ptr(), isConst);
}

// The single argument of a type built from one: present, of its type, and alone.
template <class T>
T onlyArgument(Zel::GenericIf const* args, char const* argName, char const* typeName) {
   Zel::GenericIf::List const& list = Zel::genericArgumentList(args);
   T const v = takeValue<T>(list.element(0), argName);
   if (list.size() > 1) Zel::throwUnknownArgException(typeName);
   return v;
}

}  // namespace

Ptr<Zel::GenericIf> MacEvent::_Type::genericIf(void const* value, bool isConst) const {
   MacEvent const event = value ? *static_cast<MacEvent const*>(value) : MacEvent();
   return validGenericIf(Ptr<Zel::GenericIf>(new MacEvent::GenericIf_(event, isConst)));
}

Ptr<Zel::GenericIf> MacEvent::_Type::genericIf(Zel::GenericIf const* args, bool isConst) const {
   Zel::GenericIf::List const& list = Zel::genericArgumentList(args);
   // Braces: the arguments are taken in order, so the first missing one is the one named.
   MacEvent const event{takeValue<double>(list.element(0), "time"),
                        takeValue<Bridging::Fid>(list.element(1), "fid"),
                        takeValue<Linkos::EthAddr>(list.element(2), "address"),
                        takeValue<Linkos::IntfId>(list.element(3), "intf"),
                        takeValue<Linkos::IntfId>(list.element(4), "oldIntf"),
                        takeValue<Bridging::EntryType>(list.element(5), "etype"),
                        takeValue<Bridging::EntryType>(list.element(6), "oldEtype")};
   if (list.size() > 7) Zel::throwUnknownArgException("MacEvent");
   return genericIf(static_cast<void const*>(&event), isConst);
}

Ptr<Zel::GenericIf> MacEvent::_Type::genericIfFromStrep(Zel::String8 const& text,
                                                        bool isConst) const {
   MacEvent const event = Zel::strepToValue<MacEvent>(text);
   return genericIf(static_cast<void const*>(&event), isConst);
}

Ptr<Zel::GenericIf> GeneralStatus::_Type::genericIf_(Zel::PtrInterface* entity,
                                                     bool isConst) const {
   return entityGenericIf<GeneralStatus>(entity, isConst);
}

Ptr<Zel::GenericIf> GeneralStatus::_Type::genericIfFromStrep(Zel::String8 const& text,
                                                             bool isConst) const {
   return entityGenericIfFromStrep<GeneralStatus>(*this, text, isConst);
}

Ptr<Zel::GenericIf> FdbStatus::_Type::genericIf_(Zel::PtrInterface* entity, bool isConst) const {
   return entityGenericIf<FdbStatus>(entity, isConst);
}

Ptr<Zel::GenericIf> FdbStatus::_Type::genericIfFromStrep(Zel::String8 const& text,
                                                         bool isConst) const {
   return entityGenericIfFromStrep<FdbStatus>(*this, text, isConst);
}

Ptr<Zel::GenericIf> IntfStatus::_Type::genericIf_(Zel::PtrInterface* entity, bool isConst) const {
   return entityGenericIf<IntfStatus>(entity, isConst);
}

Ptr<Zel::GenericIf> IntfStatus::_Type::genericIfFromStrep(Zel::String8 const& text,
                                                          bool isConst) const {
   return entityGenericIfFromStrep<IntfStatus>(*this, text, isConst);
}

// A new instance made from its arguments is its maker's own, so its interface is writable.
Ptr<Zel::GenericIf> IntfStatus::_Type::genericIf(Zel::GenericIf const* args, bool) const {
   Linkos::IntfId const intfId = onlyArgument<Linkos::IntfId>(args, "intfId", "IntfStatus");
   return genericIf_(intfStatusFactory(intfId).ptr(), false);
}

Ptr<Zel::GenericIf> Status::_Type::genericIf_(Zel::PtrInterface* entity, bool isConst) const {
   return entityGenericIf<Status>(entity, isConst);
}

Ptr<Zel::GenericIf> Status::_Type::genericIfFromStrep(Zel::String8 const& text,
                                                      bool isConst) const {
   return entityGenericIfFromStrep<Status>(*this, text, isConst);
}

Ptr<Zel::GenericIf> Status::_Type::genericIf(Zel::GenericIf const* args, bool) const {
   Zel::Name const name = onlyArgument<Zel::Name>(args, "name", "Status");
   return genericIf_(statusFactory(name).ptr(), false);
}

}  // namespace Hostwatch

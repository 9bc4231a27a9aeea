// The _fwkType() of the five types: a descriptor is created on first use, after the namespace
// has had its chance to be described (which creates all five at once), and a base descriptor
// always exists before the ones derived from it.
#include "introspection/TypeDescriptors.h"

#include <Hostwatch/Introspection.h>

namespace Hostwatch {

namespace {

Zel::ZelType* macEventType = nullptr;
Zel::ZelType* generalStatusType = nullptr;
Zel::ZelType* intfStatusType = nullptr;
Zel::ZelType* fdbStatusType = nullptr;
Zel::ZelType* statusType = nullptr;

template <class Make>
Zel::ZelType* fwkTypeIn(Zel::ZelType*& slot, Make const& make) {
   if (slot) return slot;
   describeNamespace();
   if (slot) return slot;
   Zel::ZelType* t = make();
   slot = t;
   t->isNondestructingIs(true);
   if (Zel::ZelType* base = t->base()) base->derivedTypeQEnq(Zel::Ptr<Zel::ZelType>(t));
   return t;
}

}  // namespace

Zel::ZelType* MacEvent::_fwkType() {
   return fwkTypeIn(macEventType, [] { return new _Type(); });
}

Zel::ZelType* GeneralStatus::_fwkType() {
   return fwkTypeIn(generalStatusType, [] { return new _Type(Zel::Entity::_fwkType()); });
}

Zel::ZelType* IntfStatus::_fwkType() {
   return fwkTypeIn(intfStatusType, [] { return new _Type(GeneralStatus::_fwkType()); });
}

Zel::ZelType* FdbStatus::_fwkType() {
   return fwkTypeIn(fdbStatusType, [] { return new _Type(GeneralStatus::_fwkType()); });
}

Zel::ZelType* Status::_fwkType() {
   return fwkTypeIn(statusType, [] { return new _Type(GeneralStatus::_fwkType()); });
}

}  // namespace Hostwatch

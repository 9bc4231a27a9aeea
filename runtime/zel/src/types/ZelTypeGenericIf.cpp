// The runtime's answers of every descriptor for generic interfaces: entities get the runtime's
// generic interface, everything else is refused with the type's name.
#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/GenericIfEntity.h>
#include <Zel/ZelType.h>

namespace Zel {

Ptr<GenericIf> ZelType::genericIf(void const*, bool) const {
   throw RangeException("type " + fullName() + " has no generic interface for values");
}

Ptr<GenericIf> ZelType::genericIf(GenericIf const*, bool) const {
   throw RangeException("type " + fullName() + " cannot be built from generic arguments");
}

Ptr<GenericIf> ZelType::genericIfFromStrep(String8 const&, bool) const {
   throw RangeException("type " + fullName() + " has no text form to read");
}

Ptr<GenericIf> ZelType::genericIf_(PtrInterface* entity, bool isConst) const {
   auto* e = dynamic_cast<Entity*>(entity);
   return GenericIfEntity::genericIfEntityIs(e && e->fwkType()->isA(this) ? e : nullptr, isConst);
}

Ptr<GenericIf> ZelType::genericIf(PtrInterface* entity, bool isConst) {
   if (!entity) return nullptr;
   auto* e = dynamic_cast<Entity*>(entity);
   if (!e) throw RangeException("a generic interface of an object that is not an entity");
   return e->fwkType()->genericIf_(e, isConst);
}

}  // namespace Zel

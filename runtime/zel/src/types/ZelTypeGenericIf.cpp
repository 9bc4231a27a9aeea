// The runtime's answers of every descriptor for generic interfaces: entities get the runtime's
// generic interface, everything else is refused with the type's name.
#include <Zel/Entity.h>
#include <Zel/EntityRef.h>
#include <Zel/Exception.h>
#include <Zel/GenericIfEntity.h>
#include <Zel/TextString.h>
#include <Zel/ZelType.h>

namespace Zel {

Ptr<GenericIf> ZelType::genericIf(void const*, bool) const {
   throw RangeException("type " + fullName() + " has no generic interface for values");
}

Ptr<GenericIf> ZelType::genericIf(GenericIf const*, bool) const {
   throw RangeException("type " + fullName() + " cannot be built from generic arguments");
}

// An entity type reads an entity reference, of an entity of this type or one derived from it,
// and hands out the generic interface of the entity's own type.
Ptr<GenericIf> ZelType::genericIfFromStrep(String8 const& text, bool isConst) const {
   if (!isEntity()) throw RangeException("type " + fullName() + " has no text form to read");
   Ptr<Entity> const e = strepToValue<Ptr<Entity>>(text);
   if (!e) return genericIf_(nullptr, isConst);
   if (!e->fwkType()->isA(this)) {
      throw RangeException("cannot convert " + valueToStrep(text) + " (a " +
                           e->fwkType()->fullName() + ") to " + fullName());
   }
   return genericIf(e.ptr(), isConst);
}

Ptr<GenericIf> ZelType::genericIfOfKnownFromStrep(String8 const& text, bool isConst) const {
   return genericIfFromStrep(text, isConst);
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

// Zel::GenericIfEntity: the generic interface of an entity.
//
// The entity is the generic interface's notifier, held counted; the generic interface itself is
// never in the entity's list of notifiees (a library's generic interface registers an adapter of
// its own there, which forwards the entity's changes). This class answers, for every entity
// type, the attributes that every entity has: isNondestructing (read, write), name, parent (a
// generic interface of the parent, or null), fullName and zelHasAttrLogInterface (read); and for
// a directory its entries (attribute 256, "entry", keyed by name: read, count, contains,
// iteration). A library's generic interfaces derive from it and hand it the ids they do not know.
// It also serves as the generic interface of entities whose type has no generic support of its
// own (genericIfEntityIs); that one follows no changes.
//
// The rule: a generic interface of a null entity (made from a null or foreign pointer) is valid
// to hold and to print ("null"), and every other operation raises GenericIfException::nullEntity.
#pragma once

#include <Zel/Entity.h>
#include <Zel/GenericIf.h>
#include <Zel/ZelType.h>

namespace Zel {

// The descriptor of Zel::PtrInterface, registered as "Zel::PtrInterface": what typed access
// asks for to get any runtime object.
ZelType* ptrInterfaceFwkType();

class GenericIfEntity : public GenericIf {
public:
   static Ptr<GenericIf> genericIfEntityIs(Entity* entity, bool isConst);

   // The wrapped entity, or null.
   Entity* entity() const;

   ZelType* type() const override;
   // The entity as its type or any base of it, down to Zel::PtrInterface.
   void* valuePtr(ZelType const* t) const override;
   PtrInterface* wrappedObject() const override { return entity(); }
   String8 attributeString(AttributeId id) const override;
   AttributeId attributeId(String8 const& name) const override;
   Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                              Ptr<GenericIf> const& value) override;
   // The entity reference (EntityRef.h).
   String8 strRep() const override;
   Ptr<GenericIf> clone() const override;

   AttributeIterator attributeIteratorConst(AttributeId id) const override;
   AttributeIterator attributeIteratorKeyConst(AttributeId id,
                                               Ptr<GenericIf const> const& key) const override;
   Ptr<GenericIf> attributeIterator_iterObj(AttributeIterator const& it) override;
   using GenericIf::attributeIterator_iterObj;
   void attributeIterator_iterInc(AttributeIterator& it) const override;
   Ptr<GenericIf> attributeIterator_iterKey(AttributeIterator const& it) const override;
   void* attributeIterator_iterClone(AttributeIterator const& it) const override;
   bool attributeIterator_nonNull(AttributeIterator const& it) const override;
   void attributeIterator_iterDel(AttributeIterator& it) const override;

protected:
   GenericIfEntity(Entity* entity, bool isConst);
   ~GenericIfEntity() override;

   // The entity, or the null-entity error naming type().
   Entity& requiredEntity() const;
   // `v` wrapped by the descriptor `t`, with this generic interface's const flag.
   template <class T>
   Ptr<GenericIf> wrap(ZelType const* t, T const& v) const {
      return t->genericIf(static_cast<void const*>(&v), isConst());
   }
};

}  // namespace Zel

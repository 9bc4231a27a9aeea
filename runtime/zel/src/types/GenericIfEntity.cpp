/*
 * Wraps an entity so that its attributes can be reached by id through the generic interface. The
 * entity pointer lives in the notifier base and may be null, so methods that need an entity go
 * through requiredEntity(), which throws, while type() falls back to the plain Entity descriptor.
 * A few built-in attributes are answered here directly and other ids go on to GenericIf, which
 * refuses them. For a directory the entry attribute is also a collection: its iterators own a
 * DirCursor on the heap, which the attributeIterator_ methods advance, copy and delete. The const
 * flag is handed on to the interfaces made for entries and parents, so a read-only view stays
 * read-only along the way.
 */
#include <Zel/Builtin.h>
#include <Zel/Dir.h>
#include <Zel/EntityAttributes.h>
#include <Zel/EntityRef.h>
#include <Zel/GenericIfEntity.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>

#include <algorithm>

namespace Zel {

namespace {

using Op = GenericIf::AttributeOp;

// A directory's entries are visited by name; the cursor keeps the name it stands on, so that a
// visit goes on after that name when entries come and go.
struct DirCursor {
   // Has a meaning only while done is false; running off the end leaves the last name in place.
   Name current;
   bool done = false;
};

// Puts the cursor on the first name at or after from, or strictly after it if not inclusive. With
// entries a, c and d, an inclusive search from b stops at c, an exclusive one from c stops at d,
// and an exclusive one from d sets done. The binary search relies on entryNames() being sorted,
// and the list is fetched anew at each step.
void seekFrom(Dir const& dir, DirCursor& c, Name const& from, bool inclusive) {
   std::vector<Name> const names = dir.entryNames();
   auto it = inclusive ? std::lower_bound(names.begin(), names.end(), from)
                       : std::upper_bound(names.begin(), names.end(), from);
   c.done = it == names.end();
   if (!c.done) c.current = *it;
}

// An entry may be indexed by a String8 or by a Name; a null index or another type throws a type
// exception.
Name entryName(GenericIf const* index) {
   if (!index) throwTypeException("name");
   if (index->type() == Builtin<String8>::_fwkType()) {
      return Name(genericValue<String8>(index, Builtin<String8>::_fwkType(), "name"));
   }
   return genericValue<Name>(index, Builtin<Name>::_fwkType(), "name");
}

}  // namespace

// The descriptor is built and registered once, on the first call. A second one could not be
// registered, because typeNodeIs() refuses a name that another descriptor holds.
ZelType* ptrInterfaceFwkType() {
   static ZelType* type = [] {
      auto* t = new ZelType("PtrInterface", nullptr, nullptr);
      t->isNondestructingIs(true);
      t->sizeIs(sizeof(PtrInterface));
      ZelType::typeNodeIs(t, "Zel::PtrInterface");
      return t;
   }();
   return type;
}

Ptr<GenericIf> GenericIfEntity::genericIfEntityIs(Entity* entity, bool isConst) {
   return Ptr<GenericIf>(new GenericIfEntity(entity, isConst));
}

// An entity that is being destroyed cannot be counted any more: it is no entity to wrap.
GenericIfEntity::GenericIfEntity(Entity* entity, bool isConst) : GenericIf(isConst) {
   // What is stored is the Ptr's content and not the argument, so an entity the Ptr does not
   // accept leaves this interface without one.
   Ptr<Entity> const counted(entity);
   zelNotifierStore(counted.ptr());
}

GenericIfEntity::~GenericIfEntity() = default;

// The downcast is valid because the constructor stores nothing but an Entity here.
Entity* GenericIfEntity::entity() const {
   return static_cast<Entity*>(const_cast<PtrInterface*>(rawNotifier()));
}

Entity& GenericIfEntity::requiredEntity() const {
   Entity* e = entity();
   if (!e) throwNullEntityException(type()->fullName().c_str());
   return *e;
}

// Must not call requiredEntity(), which itself calls type() to name the type in its exception and
// would recurse without end.
ZelType* GenericIfEntity::type() const {
   Entity* e = entity();
   return e ? e->fwkType() : Entity::_fwkType();
}

// The pointer returned is an Entity* turned into void*, even if t is a derived type, so a caller
// must go back through Entity*. For PtrInterface the cast comes before the conversion to void*,
// since the base part may have another address.
void* GenericIfEntity::valuePtr(ZelType const* t) const {
   Entity& e = requiredEntity();
   if (t == Entity::_fwkType() || e.fwkType()->isA(t)) return &e;
   if (t == ptrInterfaceFwkType()) return static_cast<PtrInterface*>(&e);
   throwTypeException(type()->name().c_str());
}

String8 GenericIfEntity::attributeString(AttributeId id) const {
   if (Entity* e = entity()) return e->attributeString(id);
   return GenericIf::attributeString(id);
}

// The name "entry" is special only for a directory. With no entity the cast gives null and the
// lookup falls through to the type's attribute table.
AttributeId GenericIfEntity::attributeId(String8 const& name) const {
   if (dynamic_cast<Dir const*>(entity()) && name == "entry") return Dir::entryAttrId;
   return GenericIf::attributeId(name);
}

Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op,
                                            Ptr<GenericIf const> const& index,
                                            Ptr<GenericIf> const& value) {
   if (Op::isModifying(op.op()) && isConst()) throwConstException(constRefusal);
   Entity& e = requiredEntity();
   AttributeId const id = op.attrId();
   auto* dir = dynamic_cast<Dir*>(&e);
   if (dir && id == Dir::entryAttrId) {
      switch (op.op()) {
         case Op::opRead: {
            Ptr<Dir::Entry> entry = dir->entry(entryName(index.ptr()));
            // A name without an entry reads as null and is no error; the const flag goes along
            // with the entry's entity.
            return entry ? ZelType::genericIf(entry->entity(), isConst()) : nullptr;
         }
         case Op::opCount: {
            U32 const n = static_cast<U32>(dir->entryCount());
            return wrap(Builtin<unsigned int>::_fwkType(), n);
         }
         case Op::opContains: {
            bool const has = dir->entry(entryName(index.ptr())) != nullptr;
            return wrap(Builtin<bool>::_fwkType(), has);
         }
         default:
            throwOpNotSupportedException("entry", op.op(), false);
      }
   }
   // This first switch lets through only the ids answered below and finds the name used in their
   // error messages. The last switch can therefore leave zelHasAttrLogInterface to its default.
   char const* name = nullptr;
   switch (id) {
      case EntityAttr::isNondestructing:
         name = "isNondestructing";
         break;
      case EntityAttr::name:
         name = "name";
         break;
      case EntityAttr::parent:
         name = "parent";
         break;
      case EntityAttr::fullName:
         name = "fullName";
         break;
      case EntityAttr::zelHasAttrLogInterface:
         name = "zelHasAttrLogInterface";
         break;
      default:
         return GenericIf::attributeOp(op, index, value);
   }
   if (index) throwBadIndexAttrException(name);
   // The one built-in attribute that can be written; a missing or mistyped value throws in
   // genericValue(). Other ops than a read are refused just below.
   if (op.op() == Op::opWrite && id == EntityAttr::isNondestructing) {
      e.isNondestructingIs(genericValue<bool>(value.ptr(), Builtin<bool>::_fwkType(), name));
      return nullptr;
   }
   if (op.op() != Op::opRead) throwOpNotSupportedException(name, op.op(), false);
   switch (id) {
      case EntityAttr::isNondestructing:
         return wrap(Builtin<bool>::_fwkType(), e.isNondestructing());
      case EntityAttr::name:
         return wrap(Builtin<Name>::_fwkType(), e.name());
      case EntityAttr::parent:
         return e.rawParent() ? ZelType::genericIf(e.rawParent(), isConst()) : nullptr;
      case EntityAttr::fullName:
         return wrap(Builtin<String8>::_fwkType(), e.fullName());
      default:
         return wrap(Builtin<bool>::_fwkType(), e.zelHasAttrLogInterface());
   }
}

String8 GenericIfEntity::strRep() const { return valueToStrepOfRawPtr(entity(), typeid(Entity)); }

// The copy refers to the same entity; the entity itself is not copied.
Ptr<GenericIf> GenericIfEntity::clone() const { return genericIfEntityIs(entity(), isConst()); }

GenericIf::AttributeIterator GenericIfEntity::attributeIteratorConst(AttributeId id) const {
   auto const* dir = dynamic_cast<Dir const*>(&requiredEntity());
   if (!dir || id != Dir::entryAttrId) return GenericIf::attributeIteratorConst(id);
   auto* c = new DirCursor;
   seekFrom(*dir, *c, Name(), true);
   return AttributeIterator(Ptr<GenericIf const>(this), id, c);
}

// The key need not name an existing entry: with entries a and c, starting from b begins at c.
GenericIf::AttributeIterator GenericIfEntity::attributeIteratorKeyConst(
    AttributeId id, Ptr<GenericIf const> const& key) const {
   auto const* dir = dynamic_cast<Dir const*>(&requiredEntity());
   if (!dir || id != Dir::entryAttrId) return GenericIf::attributeIteratorKeyConst(id, key);
   // Read before the cursor is allocated, so a bad key throws with nothing to free.
   Name const from = entryName(key.ptr());
   auto* c = new DirCursor;
   seekFrom(*dir, *c, from, true);
   return AttributeIterator(Ptr<GenericIf const>(this), id, c);
}

// Looks the entry up again on each call, so an entry removed since the last step gives null
// although the walk is not over. The end of a walk has to be told by attributeIterator_nonNull().
Ptr<GenericIf> GenericIfEntity::attributeIterator_iterObj(AttributeIterator const& it) {
   auto const* c = static_cast<DirCursor const*>(it.typedIterator());
   auto const* dir = dynamic_cast<Dir const*>(entity());
   if (!c || !dir) return GenericIf::attributeIterator_iterObj(it);
   if (c->done) return nullptr;
   Ptr<Dir::Entry> entry = dir->entry(c->current);
   return entry ? ZelType::genericIf(entry->entity(), isConst()) : nullptr;
}

void GenericIfEntity::attributeIterator_iterInc(AttributeIterator& it) const {
   auto* c = static_cast<DirCursor*>(it.typedIterator());
   auto const* dir = dynamic_cast<Dir const*>(entity());
   if (!c || !dir) return GenericIf::attributeIterator_iterInc(it);
   if (!c->done) seekFrom(*dir, *c, c->current, false);
}

// The key comes from the cursor and not from the directory, so it can still be read after its
// entry has gone.
Ptr<GenericIf> GenericIfEntity::attributeIterator_iterKey(AttributeIterator const& it) const {
   auto const* c = static_cast<DirCursor const*>(it.typedIterator());
   if (!c || !dynamic_cast<Dir const*>(entity())) return GenericIf::attributeIterator_iterKey(it);
   if (c->done) return nullptr;
   return Builtin<Name>::_fwkType()->genericIf(static_cast<void const*>(&c->current), true);
}

void* GenericIfEntity::attributeIterator_iterClone(AttributeIterator const& it) const {
   auto const* c = static_cast<DirCursor const*>(it.typedIterator());
   return c ? new DirCursor(*c) : nullptr;
}

bool GenericIfEntity::attributeIterator_nonNull(AttributeIterator const& it) const {
   auto const* c = static_cast<DirCursor const*>(it.typedIterator());
   return c && !c->done;
}

// The cast back to DirCursor is needed because deleting through a void pointer is undefined.
void GenericIfEntity::attributeIterator_iterDel(AttributeIterator& it) const {
   delete static_cast<DirCursor*>(it.typedIterator());
}

}  // namespace Zel

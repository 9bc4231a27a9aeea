// The runtime's entity-level descriptors: Zel::Entity's, with the attributes every entity type
// takes over, and Zel::StreamAdapter's; and what Zel::Entity answers from its descriptor.
#include <Zel/Builtin.h>
#include <Zel/Entity.h>
#include <Zel/EntityAttributes.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>

namespace Zel {

namespace {

ZelType::ZelTypeFlags entityFlags() {
   ZelType::ZelTypeFlags f;
   f.bitIs(ZelType::ZelTypeFlags::isEntityWord, ZelType::ZelTypeFlags::isEntityBit, true);
   return f;
}

// Wraps the new attribute in a Ptr and enqueues it on `owner`, so attributes are enqueued in the
// order of the calls.
void define(ZelType* owner, char const* name, ZelType* type, AttributeId id,
            ZelAttr::AttrFlags flags, U32 introspection) {
   owner->attributeQEnq(Ptr<ZelAttr>(
       new ZelAttr(owner, name, type, id, flags, ZelAttrIntrospectionFlags(introspection))));
}

}  // namespace

ZelType* streamAdapterFwkType() {
   // The initializer runs once, on the first call, and all callers share the descriptor.
   static ZelType* type = [] {
      auto* t = new ZelType("StreamAdapter", nullptr, nullptr);
      t->isNondestructingIs(true);
      t->sizeIs(sizeof(StreamAdapter));
      ZelType::typeNodeIs(t, "Zel::StreamAdapter");
      return t;
   }();
   return type;
}

ZelType* Entity::_fwkType() {
   // The static is set only when the initializer returns, so no caller sees a descriptor with some
   // attributes missing. Nothing called in here may call Entity::_fwkType() in turn, as that would
   // re-enter the initialization.
   static ZelType* type = [] {
      auto* t = new ZelType("Entity", nullptr, nullptr, entityFlags());
      t->isNondestructingIs(true);
      t->sizeIs(sizeof(Entity));
      // An argument's name and type go into separate queues, so the two calls must stay paired and
      // in the same order.
      t->constructorArgNameQEnq("name");
      t->constructorArgTypeQEnq("Zel::Name");
      ZelType::typeNodeIs(t, "Zel::Entity");

      // Shared by several attributes below; those that spell out their own flag words are not
      // affected by a change here.
      constexpr ZelAttr::AttrFlags reader(0x00020001, 0x00000400);
      constexpr U32 function = ZelAttrIntrospectionFlags::isFunction_;
      ZelType* boolType = Builtin<bool>::_fwkType();
      define(t, "zeroReferences", boolType, EntityAttr::zeroReferences, reader, 0);
      define(t, "isNondestructing", boolType, EntityAttr::isNondestructing,
             ZelAttr::AttrFlags(0x00002043, 0x01000000), 0);
      define(t, "name", Builtin<Name>::_fwkType(), EntityAttr::name,
             ZelAttr::AttrFlags(0x00220001, 0x00000400), 0);
      // The type of a parent is Entity itself, so `t` is passed: the static is not yet set.
      define(t, "parent", t, EntityAttr::parent, reader, 0);
      define(t, "fullName", Builtin<String8>::_fwkType(), EntityAttr::fullName, reader, function);
      define(t, "zelNboAttrLogSaForMsgChannel", streamAdapterFwkType(),
             EntityAttr::zelNboAttrLogSaForMsgChannel, reader, function);
      define(t, "zelHasAttrLogInterface", boolType, EntityAttr::zelHasAttrLogInterface,
             ZelAttr::AttrFlags(0x00022001, 0x00000400), function);
      return t;
   }();
   return type;
}

ZelType* Entity::fwkType() const { return _fwkType(); }

// Looks in the table of Entity's own descriptor, not in that of fwkType(). An id not found there
// gives a placeholder text with its number instead of an exception.
String8 Entity::attributeString(AttributeId id) const {
   if (Ptr<ZelAttr> a = _fwkType()->attrTable()->attrById(id)) return a->name();
   return format("unknown attribute %d", id);
}

}  // namespace Zel

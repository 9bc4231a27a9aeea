/*
 * Copies what the runtime knows of types into plain structs, by two routes. describedTypes walks
 * the recorded description, converts each type with typeOfDescription and then lets
 * addDescriptorFacts fill in what the registered descriptor adds. registeredType builds the same
 * struct from a descriptor alone, for a name that has one. The flags described and registered tell
 * which sources a TypeInfo drew on, and text fields without a value stay empty.
 */
#include "TypeCatalog.h"

#include <Zel/IntrospectionDescriber.h>
#include <Zel/IntrospectionDescription.h>
#include <Zel/IntrospectionReactor.h>
#include <Zel/ZelAttr.h>
#include <Zel/ZelAttrTable.h>
#include <Zel/ZelType.h>

#include <algorithm>

namespace HostwatchTool {

namespace {

// Value wins if both flags are set.
TypeKind kindOf(bool isValue, bool isEntity) {
   if (isValue) return TypeKind::value;
   if (isEntity) return TypeKind::entity;
   return TypeKind::other;
}

// A null type, such as a missing base or key type, becomes an empty name, which TypeInfo and
// AttrInfo use to mean none.
std::string nameOf(Zel::ZelType const* t) { return t ? t->fullName().stdString() : std::string(); }

// What only the descriptor knows; the description's own facts stay as announced.
void addDescriptorFacts(TypeInfo& info) {
   // Looks up by info.fullName and walks info.attrs, so both must be filled in before this is
   // called.
   Zel::ZelType const* d = Zel::ZelType::typeNode(info.fullName);
   info.registered = d != nullptr;
   // Without a descriptor, derivedTypes and each keyTypeName stay empty.
   if (!d) return;
   for (auto const& derived : d->derivedTypeQ()) info.derivedTypes.push_back(nameOf(derived.ptr()));
   for (AttrInfo& attr : info.attrs) {
      // An empty keyType marks an attribute that is not a collection and so has no key to name.
      if (attr.keyType.empty()) continue;
      Zel::Ptr<Zel::ZelAttr> a = d->attrTable()->attr(attr.name);
      // Only the attribute that was announced; a later redefinition is another attribute.
      if (a && a->id() == attr.id) attr.keyTypeName = a->keyTypeName().stdString();
   }
}

TypeInfo typeOfDescription(Zel::IntrospectionDescription::Type const& t) {
   TypeInfo info;
   info.fullName = t.fullName.stdString();
   info.base = t.base.stdString();
   info.size = t.size;
   info.kind = kindOf(t.isValue, t.isEntity);
   info.genericInterface = t.hasGenericIfSupport;
   for (auto const& [name, type] : t.constructorArgs) {
      info.constructorArgs.emplace_back(name.stdString(), type.stdString());
   }
   for (auto const& a : t.attrs) {
      AttrInfo attr;
      attr.name = a.name.stdString();
      attr.id = a.id;
      attr.type = a.type.stdString();
      attr.keyType = a.keyType.stdString();
      attr.keyAttrName = a.keyAttrName.stdString();
      attr.flags[0] = a.flags[0];
      attr.flags[1] = a.flags[1];
      attr.introspectionFlags = a.introspectionFlags;
      info.attrs.push_back(std::move(attr));
   }
   // registered stays false here; addDescriptorFacts settles it.
   info.described = true;
   return info;
}

}  // namespace

TypeInfo const* TypeCatalog::type(std::string const& fullName) const {
   auto it = std::find_if(types.begin(), types.end(),
                          [&](TypeInfo const& t) { return t.fullName == fullName; });
   // The pointer leads into the vector, so adding to types may leave it dangling; use it before
   // the catalog grows.
   return it == types.end() ? nullptr : &*it;
}

NameSpaceInfo const* TypeCatalog::nameSpace(std::string const& name) const {
   auto it = std::find_if(nameSpaces.begin(), nameSpaces.end(),
                          [&](NameSpaceInfo const& n) { return n.name == name; });
   return it == nameSpaces.end() ? nullptr : &*it;
}

TypeCatalog describedTypes() {
   Zel::IntrospectionDescription const d =
       Zel::IntrospectionReactor::defaultHandler()->description();
   TypeCatalog catalog;
   for (auto const& ns : d.nameSpaces) {
      NameSpaceInfo info{ns.name.stdString(), {}};
      for (auto const& t : ns.types) info.types.push_back(t.stdString());
      catalog.nameSpaces.push_back(std::move(info));
   }
   for (auto const& t : d.types) {
      // Conversion comes first, because the next call matches descriptor attributes against the
      // announced names and ids.
      TypeInfo info = typeOfDescription(t);
      addDescriptorFacts(info);
      catalog.types.push_back(std::move(info));
   }
   return catalog;
}

std::optional<TypeInfo> registeredType(std::string const& fullName) {
   Zel::ZelType const* d = Zel::ZelType::typeNode(fullName);
   if (!d) return std::nullopt;
   // described keeps its default, false, even if the type was also announced, since only the
   // descriptor is read here.
   TypeInfo info;
   info.fullName = fullName;
   info.base = nameOf(d->base());
   info.size = d->size();
   info.kind = kindOf(d->isValue(), d->isEntity());
   info.genericInterface = d->hasGenericIfSupport();
   auto const& names = d->constructorArgNameQ();
   auto const& types = d->constructorArgTypeQ();
   // The names set the count: with three names and two types, the third argument is kept with an
   // empty type.
   for (std::size_t i = 0; i < names.size(); ++i) {
      info.constructorArgs.emplace_back(names[i].stdString(),
                                        i < types.size() ? types[i].stdString() : std::string());
   }
   // The table, not the queue: it holds one attribute per name, as a description does.
   for (Zel::Ptr<Zel::ZelAttr> const& a : *d->attrTable()) {
      AttrInfo attr;
      attr.name = a->name().stdString();
      attr.id = a->id();
      attr.type = nameOf(a->type());
      // Empty when the attribute has no key type, just as in a description.
      attr.keyType = nameOf(a->keyType());
      attr.keyAttrName = a->keyAttrName().stdString();
      attr.keyTypeName = a->keyTypeName().stdString();
      attr.flags[0] = a->flags().word(0);
      attr.flags[1] = a->flags().word(1);
      attr.introspectionFlags = a->introspectionFlags().value();
      info.attrs.push_back(std::move(attr));
   }
   for (auto const& derived : d->derivedTypeQ()) info.derivedTypes.push_back(nameOf(derived.ptr()));
   info.registered = true;
   return info;
}

char const* kindName(TypeKind kind) {
   switch (kind) {
      case TypeKind::value:
         return "value";
      case TypeKind::entity:
         return "entity";
      case TypeKind::other:
         break;
   }
   // Reached for TypeKind::other and for a value outside the enum, so the result is never null.
   return "other";
}

}  // namespace HostwatchTool

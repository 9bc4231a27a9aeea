// Zel::IntrospectionDescription: what the libraries of a process announced about themselves,
// as plain values that a tool can print or search without knowing any of the types.
//
// Types are listed in the order they were announced, within the namespace that enclosed them;
// names are full names ("Hostwatch::FdbStatus"). A type's attributes are those it announced,
// inherited copies included, one entry per name in the order first announced: a redefinition
// replaces the entry in its place, as in the type's attribute table. The rule: a description is
// a snapshot; it does not change when more is announced.
#pragma once

#include <Zel/String8.h>
#include <Zel/Types.h>

#include <utility>
#include <vector>

namespace Zel {

class IntrospectionDescription {
public:
   struct Attr {
      Name name;
      AttributeId id = 0;
      String8 type;     // full name of the value (or member) type
      String8 keyType;  // full name of the key type; empty unless a collection
      Name keyAttrName;
      U32 flags[2] = {0, 0};
      U32 introspectionFlags = 0;
   };
   struct Type {
      String8 fullName;
      String8 base;  // full name; empty without a base
      unsigned int size = 0;
      bool isValue = false;
      bool isEntity = false;
      bool hasGenericIfSupport = false;
      std::vector<std::pair<Name, Name>> constructorArgs;  // name, type-name string
      std::vector<Attr> attrs;

      Attr const* attr(Name const& name) const;
   };
   struct NameSpace {
      String8 name;
      std::vector<String8> types;  // full names, in announcement order
   };

   std::vector<NameSpace> nameSpaces;
   std::vector<Type> types;

   // Null when absent.
   NameSpace const* nameSpace(String8 const& name) const;
   Type const* type(String8 const& fullName) const;
};

}  // namespace Zel

// What the loaded libraries told the runtime about their types, as plain values to print.
//
// A catalog comes from two sources. The description that the introspection reactor's default
// handler recorded gives the namespaces, the types in announcement order and each type's
// announced attributes. The descriptors registered under full names (Zel::ZelType::typeNode)
// add what a description does not record: the derived types, a collection's key type-name
// string, and whether the name is registered at all. A type that is registered but was never
// described can still be had from its descriptor alone (registeredType).
//
// The rule: a catalog is a snapshot taken after the libraries have loaded; it knows nothing of
// any type at compile time and does not change when more is announced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace HostwatchTool {

struct AttrInfo {
   std::string name;
   std::int32_t id = 0;
   std::string type;         // of the value, or of a member for a collection
   std::string keyType;      // empty unless a collection
   std::string keyAttrName;  // the member's attribute that holds its key; may be empty
   std::string keyTypeName;  // the key's type-name string, as a peer resolves it; may be empty
   std::uint32_t flags[2] = {0, 0};
   std::uint32_t introspectionFlags = 0;
};

enum class TypeKind { value, entity, other };

struct TypeInfo {
   std::string fullName;
   std::string base;  // empty without a base
   unsigned int size = 0;
   TypeKind kind = TypeKind::other;
   bool genericInterface = false;
   std::vector<std::pair<std::string, std::string>> constructorArgs;  // name, type-name string
   std::vector<AttrInfo> attrs;
   std::vector<std::string> derivedTypes;
   bool registered = false;  // typeNode(fullName) finds it
   bool described = false;   // announced to the introspection reactor
};

struct NameSpaceInfo {
   std::string name;
   std::vector<std::string> types;  // full names, in announcement order
};

struct TypeCatalog {
   std::vector<NameSpaceInfo> nameSpaces;
   std::vector<TypeInfo> types;  // described ones in announcement order, then any others added

   // Null when absent.
   TypeInfo const* type(std::string const& fullName) const;
   NameSpaceInfo const* nameSpace(std::string const& name) const;
};

// Everything described to the process's introspection reactor so far.
TypeCatalog describedTypes();

// The type registered under `fullName`, read from its descriptor; nothing when no type is.
std::optional<TypeInfo> registeredType(std::string const& fullName);

char const* kindName(TypeKind kind);

}  // namespace HostwatchTool

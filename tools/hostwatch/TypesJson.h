// The JSON form of a type catalog, for scripts: the same facts as the table, in one document.
//
//   {"namespaces": [{"name": ..., "types": [full names]}],
//    "types": [{"fullName", "base", "kind", "size", "genericInterface", "registered",
//               "described", "constructorArgs": [{"name", "type"}], "derivedTypes",
//               "attributes": [{"id", "name", "type", "keyType", "keyAttrName", "keyTypeName",
//                               "flags": [word 0, word 1], "introspectionFlags"}]}]}
//
// The rule: every key is always present. What a type or attribute lacks is null (a base, a key
// type, a key attribute name), never a missing key; flag words are strings "0x%08x" and
// introspection flags "0x%02x", as in the table, so a script compares them as the table shows.
#pragma once

#include <ostream>

#include "TypeCatalog.h"

namespace HostwatchTool {

void printTypesJson(TypeCatalog const& catalog, std::ostream& out);

}  // namespace HostwatchTool

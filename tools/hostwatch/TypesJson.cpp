/*
 * Builds one JSON document from a catalog, with an array of namespaces and an array of types.
 * printTypesJson assembles it from the bottom up, typeJson calling attrJson for each attribute,
 * and typesOneLine tells jsonText which parts to keep on a single line. Namespaces carry only type
 * names; the details stand once, under types.
 */
#include "TypesJson.h"

#include "FlagText.h"
#include "JsonText.h"

namespace HostwatchTool {

namespace {

// Turns the catalog's empty string, its sign for no value, into null, so a reader need not treat
// "" as special.
Json stringOrNull(std::string const& s) { return s.empty() ? Json(nullptr) : jsonString(s); }

Json attrJson(AttrInfo const& a) {
   return Json{{"id", a.id},
               {"name", jsonString(a.name)},
               {"type", stringOrNull(a.type)},
               {"keyType", stringOrNull(a.keyType)},
               {"keyAttrName", stringOrNull(a.keyAttrName)},
               {"keyTypeName", stringOrNull(a.keyTypeName)},
               {"flags", Json::array({flagWordText(a.flags[0]), flagWordText(a.flags[1])})},
               {"introspectionFlags", introspectionFlagsText(a.introspectionFlags)}};
}

Json typeJson(TypeInfo const& t) {
   Json args = Json::array();
   for (auto const& [name, type] : t.constructorArgs) {
      // The type goes through jsonString even when empty, whereas an attribute's empty type
      // becomes null.
      args.push_back(Json{{"name", jsonString(name)}, {"type", jsonString(type)}});
   }
   Json derived = Json::array();
   for (auto const& d : t.derivedTypes) derived.push_back(jsonString(d));
   Json attrs = Json::array();
   for (auto const& a : t.attrs) attrs.push_back(attrJson(a));
   return Json{{"fullName", jsonString(t.fullName)},
               {"base", stringOrNull(t.base)},
               {"kind", kindName(t.kind)},
               {"size", t.size},
               {"genericInterface", t.genericInterface},
               {"registered", t.registered},
               {"described", t.described},
               {"constructorArgs", std::move(args)},
               {"derivedTypes", std::move(derived)},
               {"attributes", std::move(attrs)}};
}

// One line per attribute and per constructor argument, and for the short list of derived types.
bool typesOneLine(std::string_view key, Json const& container) {
   if (key == "derivedTypes") return true;
   // The array under either key is not an object and gets false, so it may spread over lines,
   // while an object under that key gets true.
   return container.is_object() && (key == "attributes" || key == "constructorArgs");
}

}  // namespace

void printTypesJson(TypeCatalog const& catalog, std::ostream& out) {
   Json nameSpaces = Json::array();
   for (auto const& ns : catalog.nameSpaces) {
      Json types = Json::array();
      for (auto const& t : ns.types) types.push_back(jsonString(t));
      nameSpaces.push_back(Json{{"name", jsonString(ns.name)}, {"types", std::move(types)}});
   }
   Json types = Json::array();
   for (auto const& t : catalog.types) types.push_back(typeJson(t));
   out << jsonText(Json{{"namespaces", std::move(nameSpaces)}, {"types", std::move(types)}},
                   &typesOneLine);
}

}  // namespace HostwatchTool

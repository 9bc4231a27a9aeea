#include "TypesJson.h"

#include "FlagText.h"
#include "JsonWriter.h"

namespace HostwatchTool {

namespace {

void valueOrNull(JsonWriter& json, std::string const& s) {
   if (s.empty()) {
      json.null();
   } else {
      json.value(s);
   }
}

void writeAttr(JsonWriter& json, AttrInfo const& a) {
   json.beginObject(JsonWriter::Layout::oneLine);
   json.key("id");
   json.number(a.id);
   json.key("name");
   json.value(a.name);
   json.key("type");
   valueOrNull(json, a.type);
   json.key("keyType");
   valueOrNull(json, a.keyType);
   json.key("keyAttrName");
   valueOrNull(json, a.keyAttrName);
   json.key("keyTypeName");
   valueOrNull(json, a.keyTypeName);
   json.key("flags");
   json.beginArray();
   json.value(flagWordText(a.flags[0]));
   json.value(flagWordText(a.flags[1]));
   json.endArray();
   json.key("introspectionFlags");
   json.value(introspectionFlagsText(a.introspectionFlags));
   json.endObject();
}

void writeType(JsonWriter& json, TypeInfo const& t) {
   json.beginObject();
   json.key("fullName");
   json.value(t.fullName);
   json.key("base");
   valueOrNull(json, t.base);
   json.key("kind");
   json.value(kindName(t.kind));
   json.key("size");
   json.number(t.size);
   json.key("genericInterface");
   json.boolean(t.genericInterface);
   json.key("registered");
   json.boolean(t.registered);
   json.key("described");
   json.boolean(t.described);
   json.key("constructorArgs");
   json.beginArray();
   for (auto const& [name, type] : t.constructorArgs) {
      json.beginObject(JsonWriter::Layout::oneLine);
      json.key("name");
      json.value(name);
      json.key("type");
      json.value(type);
      json.endObject();
   }
   json.endArray();
   json.key("derivedTypes");
   json.beginArray(JsonWriter::Layout::oneLine);
   for (auto const& d : t.derivedTypes) json.value(d);
   json.endArray();
   json.key("attributes");
   json.beginArray();
   for (auto const& a : t.attrs) writeAttr(json, a);
   json.endArray();
   json.endObject();
}

}  // namespace

void printTypesJson(TypeCatalog const& catalog, std::ostream& out) {
   JsonWriter json(out);
   json.beginObject();
   json.key("namespaces");
   json.beginArray();
   for (auto const& ns : catalog.nameSpaces) {
      json.beginObject();
      json.key("name");
      json.value(ns.name);
      json.key("types");
      json.beginArray();
      for (auto const& t : ns.types) json.value(t);
      json.endArray();
      json.endObject();
   }
   json.endArray();
   json.key("types");
   json.beginArray();
   for (auto const& t : catalog.types) writeType(json, t);
   json.endArray();
   json.endObject();
   json.finish();
}

}  // namespace HostwatchTool

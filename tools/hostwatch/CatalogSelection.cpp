/*
 * Checks every requested name against the full catalog first and only then copies out what
 * matches, so a bad name throws before any result is built.
 */
#include "CatalogSelection.h"

#include <algorithm>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

bool contains(std::vector<std::string> const& names, std::string const& name) {
   return std::find(names.begin(), names.end(), name) != names.end();
}

std::string quotedList(std::vector<std::string> const& names) {
   std::string out;
   for (auto const& n : names) out += (out.empty() ? "'" : ", '") + n + "'";
   return out;
}

}  // namespace

TypeCatalog selected(TypeCatalog const& all, CatalogSelection const& selection) {
   for (auto const& ns : selection.nameSpaces) {
      if (!all.nameSpace(ns)) throw Failure("unknown namespace '" + ns + "'");
   }
   // Dereferences the lookup unchecked, which is valid only because the loop above has thrown for
   // unknown namespaces.
   auto inSelectedNameSpace = [&](std::string const& type) {
      return std::any_of(
          selection.nameSpaces.begin(), selection.nameSpaces.end(),
          [&](std::string const& ns) { return contains(all.nameSpace(ns)->types, type); });
   };
   for (auto const& type : selection.types) {
      if (!all.type(type)) throw Failure("unknown type '" + type + "'");
      if (!selection.nameSpaces.empty() && !inSelectedNameSpace(type)) {
         throw Failure("type '" + type + "' is not in namespace " +
                       quotedList(selection.nameSpaces));
      }
   }

   // When types are named, they alone decide: the loop above has already proved that each lies in
   // a selected namespace.
   auto wanted = [&](std::string const& type) {
      if (!selection.types.empty()) return contains(selection.types, type);
      return selection.nameSpaces.empty() || inSelectedNameSpace(type);
   };
   TypeCatalog out;
   for (auto const& t : all.types) {
      if (wanted(t.fullName)) out.types.push_back(t);
   }
   for (auto const& ns : all.nameSpaces) {
      NameSpaceInfo kept{ns.name, {}};
      for (auto const& t : ns.types) {
         if (wanted(t)) kept.types.push_back(t);
      }
      // A namespace left without types stays only if it was named or nothing was filtered. With
      // --type alone, one that loses all its types is dropped; with --namespace, a named one stays
      // even when empty.
      bool const asked = contains(selection.nameSpaces, ns.name);
      bool const everything = selection.nameSpaces.empty() && selection.types.empty();
      if (asked || everything || !kept.types.empty()) out.nameSpaces.push_back(std::move(kept));
   }
   return out;
}

}  // namespace HostwatchTool

/*
 * Prints a type catalog as text, namespace by namespace, then the types that no namespace led to.
 * The entry point walks the catalog twice and keeps the names it has printed, so the second pass
 * can pick out what the first left over. Each type goes through one helper that writes its facts
 * and, if it has attributes, a second aligned table. Missing values become a dash, so a cell is
 * not left blank.
 */
#include "TypesTable.h"

#include <algorithm>

#include "FlagText.h"
#include "TextCell.h"
#include "TextColumns.h"

namespace HostwatchTool {

namespace {

std::string orDash(std::string const& s) { return s.empty() ? "-" : shown(s); }

// Joins the key's two facts in one cell: key type "U32" with key attribute "id" gives "U32 [id]".
// Without a key type the attribute name is not shown.
std::string keyCell(AttrInfo const& a) {
   if (a.keyType.empty()) return "-";
   std::string cell = shown(a.keyType);
   if (!a.keyAttrName.empty()) cell += " [" + shown(a.keyAttrName) + "]";
   return cell;
}

void printType(TypeInfo const& t, std::ostream& out) {
   out << shown(t.fullName) << '\n';
   TextRows facts = {
       {"kind", kindName(t.kind)},
       {"base", orDash(t.base)},
       {"size", std::to_string(t.size)},
       {"generic interface", t.genericInterface ? "yes" : "no"},
       {"registered", t.registered ? "yes" : "no"},
   };
   if (!t.described) facts.push_back({"described", "no (read from its descriptor)"});
   if (t.constructorArgs.empty()) facts.push_back({"constructor", "-"});
   // Only the first argument carries the label; the rest get an empty one, so they line up beneath
   // it as one group.
   for (std::size_t i = 0; i < t.constructorArgs.size(); ++i) {
      auto const& [name, type] = t.constructorArgs[i];
      facts.push_back({i == 0 ? "constructor" : "", shown(name) + ": " + orDash(type)});
   }
   std::string derived;
   for (auto const& d : t.derivedTypes) derived += (derived.empty() ? "" : ", ") + shown(d);
   facts.push_back({"derived types", derived.empty() ? "-" : derived});
   facts.push_back({"attributes", std::to_string(t.attrs.size())});
   out << textColumns(facts, "", "  ");
   if (t.attrs.empty()) return;

   out << '\n';
   TextRows rows = {{"id", "name", "type", "key", "flags[0]", "flags[1]", "introspection"}};
   for (auto const& a : t.attrs) {
      rows.push_back({std::to_string(a.id), shown(a.name), orDash(a.type), keyCell(a),
                      flagWordText(a.flags[0]), flagWordText(a.flags[1]),
                      introspectionFlagsText(a.introspectionFlags)});
   }
   out << textColumns(rows, "r", "    ");
}

}  // namespace

void printTypesTable(TypeCatalog const& catalog, std::ostream& out) {
   bool first = true;
   auto separate = [&] {
      if (!first) out << '\n';
      first = false;
   };
   // Holds just the names the catalog resolved. A listed name without a type still counts in its
   // heading but gets no block.
   std::vector<std::string> printed;
   for (auto const& ns : catalog.nameSpaces) {
      separate();
      out << "namespace " << shown(ns.name) << " (" << ns.types.size()
          << (ns.types.size() == 1 ? " type)\n" : " types)\n");
      for (auto const& name : ns.types) {
         if (TypeInfo const* t = catalog.type(name)) {
            out << '\n';
            printType(*t, out);
            printed.push_back(name);
         }
      }
   }
   bool headed = false;
   for (auto const& t : catalog.types) {
      if (std::find(printed.begin(), printed.end(), t.fullName) != printed.end()) continue;
      // The heading waits for the first leftover type, so a catalog without leftovers ends after
      // its namespaces.
      if (!headed) {
         separate();
         out << "outside any namespace\n";
         headed = true;
      }
      out << '\n';
      printType(t, out);
   }
}

}  // namespace HostwatchTool

/*
 * Runs the types subcommand from its arguments to its printed listing. parse turns the arguments
 * into TypesOptions; runTypes then loads the libraries, takes a catalog of what they described,
 * adds requested types that only have a descriptor, and narrows the result to the selection. The
 * order matters, because the catalog is a snapshot and misses whatever is loaded after it. The
 * listing goes to out in one piece, and a note about an empty table goes to err.
 */
#include "TypesCommand.h"

#include <ostream>
#include <sstream>

#include "CatalogSelection.h"
#include "LibraryLoader.h"
#include "Options.h"
#include "ToolError.h"
#include "TypeCatalog.h"
#include "TypesJson.h"
#include "TypesTable.h"

namespace HostwatchTool {

char const typesSummary[] =
    "list the namespaces, types and attributes that the loaded libraries describe";

namespace {

char const usage[] =
    "usage: hostwatch types [--library PATH]... [--namespace NAME]... [--type FULLNAME]...\n"
    "                       [--json]\n"
    "\n"
    "Loads the status library and lists what it describes to the runtime: each namespace, and\n"
    "each type with its base, kind, size, constructor arguments and attributes (id, name, type,\n"
    "key type of a collection, both attribute flag words and the introspection flags).\n"
    "\n"
    "  --library PATH     load PATH instead of libHostwatch.so.0; repeat to load several. A name\n"
    "                     without a slash is searched for like any shared library.\n"
    "  --namespace NAME   only the types announced in namespace NAME; repeatable\n"
    "  --type FULLNAME    only the type FULLNAME (e.g. Hostwatch::Status); repeatable. A type\n"
    "                     registered with the runtime but never described is read from its\n"
    "                     descriptor.\n"
    "  --json             print one JSON document instead of tables\n"
    "  --help             print this help\n"
    "\n"
    "Exit status: 0 on success; 1 when a library does not load or a namespace or type is\n"
    "unknown; 2 for a bad command line.\n";

struct TypesOptions {
   bool help = false;
   bool json = false;
   std::vector<std::string> libraries;
   CatalogSelection selection;
};

TypesOptions parse(std::vector<std::string> const& args) {
   TypesOptions o;
   // true marks an option that takes an argument. Repeated options arrive one by one, so their
   // values gather in command-line order.
   for (Option const& opt : parseOptions(args, {{"library", true},
                                                {"namespace", true},
                                                {"type", true},
                                                {"json", false},
                                                {"help", false}})) {
      if (opt.name == "library") {
         o.libraries.push_back(opt.argument);
      } else if (opt.name == "namespace") {
         o.selection.nameSpaces.push_back(opt.argument);
      } else if (opt.name == "type") {
         o.selection.types.push_back(opt.argument);
      } else if (opt.name == "json") {
         o.json = true;
      } else {
         // Takes whatever the branches above did not, so a new option in the list needs its own
         // branch before this one or it will act as --help.
         o.help = true;
      }
   }
   // The default stands in only when no --library was given; naming one replaces it rather than
   // adding to it.
   if (o.libraries.empty()) o.libraries.push_back(defaultLibrary);
   return o;
}

}  // namespace

int runTypes(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) {
   TypesOptions const o = parse(args);
   // Answered before anything is loaded, so help works even where the status library is absent.
   if (o.help) {
      out << usage;
      return exitSuccess;
   }
   for (auto const& library : o.libraries) loadLibrary(library);

   TypeCatalog all = describedTypes();
   for (auto const& name : o.selection.types) {
      // Keeps the described entry, which has the announced facts, and also stops a name given
      // twice from being added twice.
      if (all.type(name)) continue;
      // A name without a descriptor either is passed over here and stays absent from the catalog
      // given to selected().
      if (auto t = registeredType(name)) all.types.push_back(std::move(*t));
   }
   TypeCatalog const shownTypes = selected(all, o.selection);

   // Written whole once it is complete, so that a failure half-way prints nothing.
   std::ostringstream text;
   if (o.json) {
      printTypesJson(shownTypes, text);
   } else {
      printTypesTable(shownTypes, text);
   }
   out << text.str();
   // An empty table is easily taken for a broken command; JSON speaks for itself.
   if (!o.json && shownTypes.nameSpaces.empty() && shownTypes.types.empty()) {
      // Goes to err so that out holds nothing but the listing; the exit status is still success.
      err << "hostwatch types: the loaded libraries describe no types\n";
   }
   return exitSuccess;
}

}  // namespace HostwatchTool

// The part of a type catalog that the --namespace and --type options ask for.
//
// Without either option everything is selected. --namespace keeps the named namespaces and the
// types announced directly in them (not in namespaces nested inside); --type keeps the named
// types, and with --namespace too a named type must lie in one of the named namespaces. The
// rule: every name asked for must match something; a name that matches nothing is a Failure
// that names it, never an empty result that a script would mistake for "no types".
#pragma once

#include <string>
#include <vector>

#include "TypeCatalog.h"

namespace HostwatchTool {

struct CatalogSelection {
   std::vector<std::string> nameSpaces;
   std::vector<std::string> types;  // full names
};

TypeCatalog selected(TypeCatalog const& all, CatalogSelection const& selection);

}  // namespace HostwatchTool

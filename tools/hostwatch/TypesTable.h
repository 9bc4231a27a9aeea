// The readable form of a type catalog: per namespace a heading, then one block per type with
// its facts and an aligned table of its attributes.
//
// The rule: every value a library announced goes through shown() (TextCell.h), so the table
// stays aligned and the terminal safe whatever the names hold; flag words are printed in full
// as 0x%08x, introspection flags as 0x%02x.
#pragma once

#include <ostream>

#include "TypeCatalog.h"

namespace HostwatchTool {

void printTypesTable(TypeCatalog const& catalog, std::ostream& out);

}  // namespace HostwatchTool

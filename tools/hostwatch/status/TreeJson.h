// The JSON form of a whole status tree, as `hostwatch show --json` prints what it received and
// `hostwatch publish --print` what it serves; README.md ("JSON of a status tree") gives the shape.
//
// The rule: the text depends on the tree's contents only. Keys come in a fixed order, children
// by key (interfaces in natural order of their names, fids by number) and events oldest first,
// whatever order the maps visit them in; so two equal trees give equal bytes, and a script may
// compare them. Event times are printed so that they read back as the same double. A root that
// is a status entity but not a Status prints with empty interfaces and fids.
//
// With --intf or --fid the document holds only the children chosen (the arrays stay, empty if
// need be); with --children-only there is one document per child chosen, interfaces first,
// each the object it would be in the "interfaces" or "fids" array. --compact writes each
// document on one line.
#pragma once

#include <Hostwatch/Status.h>

#include <string>

#include "status/ChildSelection.h"

namespace HostwatchTool {

struct TreeJsonOptions {
   ChildSelection selection;
   bool compact = false;
};

std::string renderTreeJson(Hostwatch::GeneralStatus const& status,
                           TreeJsonOptions const& options = {});

}  // namespace HostwatchTool

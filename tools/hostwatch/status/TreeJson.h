// The JSON form of a whole status tree, as `hostwatch show --json` prints what it received and
// `hostwatch publish --print` what it serves; README.md ("JSON of a status tree") gives the shape.
//
// The rule: the text depends on the tree's contents only. Keys come in a fixed order, children
// by key (interfaces in natural order of their names, fids by number) and events oldest first,
// whatever order the maps visit them in; so two equal trees give equal bytes, and a script may
// compare them. Event times are printed so that they read back as the same double. A root that
// is a status entity but not a Status prints with empty interfaces and fids.
#pragma once

#include <Hostwatch/Status.h>

#include <string>

namespace HostwatchTool {

std::string renderTreeJson(Hostwatch::GeneralStatus const& status);

}  // namespace HostwatchTool

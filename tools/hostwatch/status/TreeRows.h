// The rows that `show` and `mirror` print of a status tree: one per child with its counters of
// addresses and events, and one per logged event, each with its header row first.
//
// A child's version is not among its columns: the switch counts one version per event, so it
// would only repeat the events column (the JSON form has it, as every attribute).
//
// The rule: every cell is shown() text (TextCell.h), ready for textColumns(); an empty interface
// name is "-".
#pragma once

#include <Hostwatch/Status.h>

#include <string>
#include <vector>

#include "TextColumns.h"
#include "TimeText.h"
#include "status/StatusView.h"

namespace HostwatchTool {

// Right-aligned columns of childRows(): all but the key.
inline constexpr char childAlign[] = "lrrrrrr";
// `keyHeading` names the first column ("interface", "fid"); `keys` are the children's keys as
// text, in the order of `children`.
TextRows childRows(char const* keyHeading, std::vector<std::string> const& keys,
                   std::vector<Hostwatch::GeneralStatus const*> const& children);

inline constexpr char eventAlign[] = "rllrl";
// Times as ISO 8601 in `zone`, in the form given.
TextRows eventRows(std::vector<LoggedEvent> const& events, TimeZone zone, TimeForm form = {});

std::string intfText(Linkos::IntfId id);

}  // namespace HostwatchTool

// The rows that `show` and `mirror` print of a status tree: one per child with its counters of
// addresses and events, and one per logged event, each with its header row first.
//
// The rule: every cell is shown() text (TextCell.h), ready for textColumns(); an empty interface
// name is "-".
#pragma once

#include <Hostwatch/Status.h>

#include <string>
#include <vector>

#include "TextColumns.h"
#include "status/StatusView.h"

namespace HostwatchTool {

// Right-aligned columns of childRows(): all but the key.
inline constexpr char childAlign[] = "lrrrrrrr";
// `keyHeading` names the first column ("interface", "fid"); `keys` are the children's keys as
// text, in the order of `children`.
TextRows childRows(char const* keyHeading, std::vector<std::string> const& keys,
                   std::vector<Hostwatch::GeneralStatus const*> const& children);

inline constexpr char eventAlign[] = "rrlrl";
// Times with `decimals` digits after the point.
TextRows eventRows(std::vector<LoggedEvent> const& events, int decimals);

std::string intfText(Linkos::IntfId id);
std::string timeText(Zel::Seconds t, int decimals);

}  // namespace HostwatchTool

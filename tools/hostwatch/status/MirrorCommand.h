// `hostwatch mirror`: keeps a live copy of a publisher's status (LiveCopy.h) and shows it as a
// table (MirrorTable.h) on a MirrorScreen, redrawn at most four times a second, until SIGINT or
// SIGTERM.
//
// The rule: only a peer that is not a hostwatch publisher ends it with a failure; a publisher
// that is missing or goes away is waited for.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace HostwatchTool {

class LiveCopy;

int runMirror(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

// The frame that shows `live` in `width` columns.
std::string mirrorFrame(LiveCopy const& live, std::size_t width);

// Frames are offered no more often than this.
inline constexpr int mirrorRedrawMs = 250;

}  // namespace HostwatchTool

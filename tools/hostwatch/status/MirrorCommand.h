// `hostwatch mirror`: keeps a live copy of a publisher's status (LiveCopy.h) and shows it as a
// table (MirrorTable.h) on a MirrorScreen, redrawn at most four times a second, until SIGINT or
// SIGTERM, or until the reader of its output goes.
//
// The rule: only a peer that is not a hostwatch publisher ends it with a failure; a publisher
// that is missing or goes away is waited for.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "status/MirrorTable.h"

namespace HostwatchTool {

class LiveCopy;
class MirrorScreen;

int runMirror(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

// The frame that shows `live` on `screen`, with the selection and time zone of `view` (its
// size and state are filled in here).
MirrorFrame mirrorFrame(LiveCopy const& live, MirrorScreen const& screen, MirrorView view,
                        MirrorWidths& widths);

// Frames are offered no more often than this.
inline constexpr int mirrorRedrawMs = 250;

}  // namespace HostwatchTool

// The screen of `hostwatch mirror`: what the live copy of a status holds, redrawn after changes.
//
// One frame is the state from the caller (live, reconnecting and why, ...), a summary, the
// switch-wide counters in as many columns as fit, the busiest interfaces and fids (most events
// first, ties by key; side by side when the width allows) and the switch's newest events,
// newest first.
//
// The rule: a frame fits the size it is given. No line is wider (longer lines are cut, never
// wrapped, but for the state, which is wrapped at blanks), and there are no more lines than the
// height: the lists get shorter, down to none, while the state is never left out. With no
// height, each list of children has `busiest` rows at most. Column widths come from all the
// rows a list could show and from what a caller's MirrorWidths remembers of earlier frames, so
// columns stay in place while the mirror runs. The frame has no escape sequences of its own.
#pragma once

#include <Hostwatch/Status.h>

#include <cstddef>
#include <string>
#include <vector>

#include "TimeText.h"
#include "status/ChildSelection.h"

namespace HostwatchTool {

struct MirrorView {
   std::size_t width = 0;   // columns; 0 for no limit
   std::size_t height = 0;  // lines; 0 for no limit
   std::size_t busiest = 5;
   std::string state;   // the first lines, split at newlines; none when empty
   bool alert = false;  // the state says the copy is not the publisher's now
   ChildSelection selection;
   TimeZone zone = TimeZone::local;
};

// The widest each column has been so far, kept by the caller from frame to frame.
struct MirrorWidths {
   std::vector<std::size_t> counters, interfaces, fids, events, eventTimes;
};

struct MirrorFrame {
   std::string text;            // lines, each ending in '\n'
   std::size_t alertLines = 0;  // how many of the first lines to draw prominently
   bool operator==(MirrorFrame const&) const = default;
};

MirrorFrame renderMirrorTable(Hostwatch::GeneralStatus const& status, MirrorView const& view,
                              MirrorWidths* widths = nullptr);
// The frame before any status has come: the state and a line that says so.
MirrorFrame renderMirrorWaiting(MirrorView const& view);

}  // namespace HostwatchTool

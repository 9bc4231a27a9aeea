// The screen of `hostwatch mirror`: what the live copy of a status holds, redrawn after changes.
//
// One frame is the state from the caller (connected, reconnecting and why, ...), a summary, the
// switch-wide counters in as many columns as fit, the busiest interfaces and fids (most events
// first, ties by key) and the switch's newest events, newest first.
//
// The rule: a frame fits the width it is given. No line is wider (longer lines are cut, never
// wrapped), so the caller can redraw it in place; the frame has no escape sequences of its own.
#pragma once

#include <Hostwatch/Status.h>

#include <cstddef>
#include <string>

namespace HostwatchTool {

struct MirrorView {
   std::size_t width = 80;
   std::size_t busiest = 5;  // rows of interfaces, and of fids
   std::size_t events = 4;   // of the switch's log
   std::string state;        // the first lines, split at newlines; none when empty
};

std::string renderMirrorTable(Hostwatch::GeneralStatus const& status, MirrorView const& view);
// The frame before any status has come: the state and a line that says so.
std::string renderMirrorWaiting(MirrorView const& view);

}  // namespace HostwatchTool

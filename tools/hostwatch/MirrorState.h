// The first lines of the mirror's screen: whether the copy below is the publisher's now, and if
// it is not, since when, and what the mirror does about it.
//
// A copy whose publisher has gone says so first, in capitals, with the time it was last the
// publisher's and the next try; the frame marks it as an alert, which a terminal shows in
// reverse video.
//
// The rule: with `ticking` (a screen redrawn in place) the text may say how long ago things
// happened, to the second; without it (a log of frames), it holds only what stays true, so an
// idle mirror writes nothing new.
#pragma once

#include <string>

#include "TimeText.h"

namespace HostwatchTool {

class LiveCopy;

struct MirrorState {
   std::string text;  // lines separated by '\n'
   bool alert = false;
};

MirrorState mirrorState(LiveCopy const& live, bool ticking, TimeZone zone);

// In whole seconds: "0 s", "12 s", "3 min 5 s", "2 h 10 min".
std::string agoText(double seconds);

}  // namespace HostwatchTool

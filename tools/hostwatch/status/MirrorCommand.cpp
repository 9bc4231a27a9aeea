/*
 * Drives a live copy and a screen from one loop until a signal or a fatal peer ends it. Each round
 * polls the copy first, so a frame drawn in that round shows its latest state. `mirrorFrame` is
 * also what the demo draws with.
 */
#include "status/MirrorCommand.h"

#include <unistd.h>

#include <chrono>
#include <ostream>

#include "SignalStop.h"
#include "ToolError.h"
#include "status/MountedStatus.h"
#include "LiveCopy.h"
#include "status/MirrorScreen.h"
#include "MirrorState.h"
#include "status/StatusOptions.h"

namespace HostwatchTool {

// `view` is taken by value, so the size and state filled in here do not reach the caller's.
// `widths` is the caller's and carries over to the next frame.
MirrorFrame mirrorFrame(LiveCopy const& live, MirrorScreen const& screen, MirrorView view,
                        MirrorWidths& widths) {
   OutputSize const size = screen.size();
   view.width = size.columns;
   view.height = size.lines;
   MirrorState const state = mirrorState(live, screen.isTerminal(), view.zone);
   view.state = state.text;
   view.alert = state.alert;
   Hostwatch::GeneralStatus const* copy = liveStatus(live);
   return copy ? renderMirrorTable(*copy, view, &widths) : renderMirrorWaiting(view);
}

int runMirror(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   MirrorOptions const o = parseMirrorOptions(args);
   if (o.help) {
      out << mirrorUsage;
      return exitSuccess;
   }
   SignalStop const stop;
   Zel::ActivityLoop loop;
   LiveCopy live(loop, PublisherEndpoint(o.publisher), o.root);
   MirrorScreen screen(out, STDOUT_FILENO);
   MirrorView view;
   view.selection = o.selection;
   view.zone = o.zone;
   MirrorWidths widths;
   auto nextDraw = LiveCopy::Clock::now();
   while (!stop.requested() && !live.fatal()) {
      live.poll();
      if (LiveCopy::Clock::now() >= nextDraw) {
         screen.show(mirrorFrame(live, screen, view, widths));
         nextDraw = LiveCopy::Clock::now() + std::chrono::milliseconds(mirrorRedrawMs);
      }
      screen.checkReader();
      loop.runOnce(50);
   }
   // The end can come between two redraws, so the final state is offered once more, before a fatal
   // reason is thrown; `show` skips it if nothing changed.
   screen.show(mirrorFrame(live, screen, view, widths));
   if (live.fatal()) throw Failure(*live.fatal());
   return exitSuccess;
}

}  // namespace HostwatchTool

#include "status/MirrorCommand.h"

#include <unistd.h>

#include <chrono>
#include <ostream>

#include "SignalStop.h"
#include "ToolError.h"
#include "status/LiveCopy.h"
#include "status/MirrorScreen.h"
#include "status/MirrorTable.h"
#include "status/StatusOptions.h"

namespace HostwatchTool {

std::string mirrorFrame(LiveCopy const& live, std::size_t width) {
   MirrorView view;
   view.width = width;
   view.state = live.stateText();
   Hostwatch::GeneralStatus const* copy = live.copy();
   return copy ? renderMirrorTable(*copy, view) : renderMirrorWaiting(view);
}

int runMirror(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   MirrorOptions const o = parseMirrorOptions(args);
   if (o.help) {
      out << mirrorUsage;
      return exitSuccess;
   }
   SignalStop const stop;
   Zel::ActivityLoop loop;
   LiveCopy live(loop, o.socket);
   MirrorScreen screen(out, STDOUT_FILENO);
   auto nextDraw = LiveCopy::Clock::now();
   while (!stop.requested() && !live.fatal()) {
      live.poll();
      if (LiveCopy::Clock::now() >= nextDraw) {
         screen.show(mirrorFrame(live, screen.width()));
         nextDraw = LiveCopy::Clock::now() + std::chrono::milliseconds(mirrorRedrawMs);
      }
      loop.runOnce(50);
   }
   screen.show(mirrorFrame(live, screen.width()));
   if (live.fatal()) throw Failure(*live.fatal());
   return exitSuccess;
}

}  // namespace HostwatchTool

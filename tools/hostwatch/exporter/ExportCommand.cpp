/*
 * Runs the exporter: parses the options, starts the HTTP server, then loops on the calling thread,
 * where the live copy is advanced, sampled onto the board shared with the server, and left to wait
 * for activity. A stop request ends the loop with success, a fatal state of the copy with a
 * Failure.
 */
#include "exporter/ExportCommand.h"

#include <memory>
#include <optional>
#include <ostream>

#include "SignalStop.h"
#include "ToolError.h"
#include "exporter/ExportOptions.h"
#include "exporter/MetricsBoard.h"
#include "exporter/MetricsServer.h"
#include "exporter/MirrorSampler.h"
#include "LiveCopy.h"

namespace HostwatchTool {

namespace {

// A loop round waits at most this long, so that reconnecting, snapshots that fell due and a
// signal are seen soon.
constexpr int roundMs = 50;

}  // namespace

int runExport(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   ExportOptions const o = parseExportOptions(args);
   if (o.help) {
      out << exportUsage;
      return exitSuccess;
   }
   SignalStop const stop;
   auto const board = std::make_shared<MetricsBoard>();
   MetricsServer const server(o.listen, board);
   out << "serving " << server.url() << std::endl;

   Zel::ActivityLoop loop;
   LiveCopy live(loop, PublisherEndpoint(o.mirrored.publisher));
   MirrorSampler sampler(live, *board);
   // Empty until the first round, so the first state is printed whichever it is.
   std::optional<bool> shownInSync;
   bool changed = false;
   while (!stop.requested() && !live.fatal()) {
      live.poll();
      sampler.poll(changed);
      if (shownInSync != live.inSync()) {
         shownInSync = live.inSync();
         out << live.stateText() << std::endl;
      }
      // What this round moved reaches the sampler on the next one, after live.poll() has run.
      changed = loop.runOnce(roundMs);
   }
   if (live.fatal()) throw Failure(*live.fatal());
   return exitSuccess;
}

}  // namespace HostwatchTool

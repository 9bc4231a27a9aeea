#include "status/PublishCommand.h"

#include <Hostwatch/Status.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>

#include "OutputCheck.h"
#include "Progress.h"
#include "SignalStop.h"
#include "SocketPath.h"
#include "ToolError.h"
#include "status/StatusOptions.h"
#include "status/StatusServer.h"
#include "status/SwitchSimulator.h"
#include "status/TreeJson.h"

namespace HostwatchTool {

namespace {

using Clock = std::chrono::steady_clock;

// How often the simulation is stepped while serving, at the most; each tick applies the events
// that fell due since the last one. A slow switch ticks once per event (up to a tenth of a
// second), so that an idle publisher does not wake for nothing.
constexpr double tickSeconds = 0.02;
constexpr double slowestTickSeconds = 0.1;

// Steps the simulation at a steady rate measured from the first tick. A backlog (the process
// was slow, or stopped) is dropped past a tenth of a second's worth, rather than sent in a burst.
class SteadyStepper {
public:
   SteadyStepper(SwitchSimulator& sim, double rate)
       : sim_(sim),
         rate_(rate),
         start_(Clock::now()),
         maxBacklog_(std::max<std::uint64_t>(1, std::llround(rate * 0.1))) {}

   void tick(SignalStop const& stop) {
      std::chrono::duration<double> const elapsed = Clock::now() - start_;
      auto const due = static_cast<std::uint64_t>(elapsed.count() * rate_);
      if (due > done_ + maxBacklog_) done_ = due - maxBacklog_;
      while (done_ < due && !stop.requested()) {
         sim_.step();
         ++done_;
      }
   }

private:
   SwitchSimulator& sim_;
   double rate_;
   Clock::time_point start_;
   std::uint64_t maxBacklog_;
   std::uint64_t done_ = 0;
};

// The clock of a switch whose --changes events end about now.
std::uint64_t startNow(PublishOptions const& o) {
   auto const now = std::chrono::duration_cast<std::chrono::microseconds>(
       std::chrono::system_clock::now().time_since_epoch());
   return SwitchSimulator::startToEndAt(static_cast<std::uint64_t>(now.count()), o.changes,
                                        o.simulation.rate);
}

}  // namespace

int runPublish(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   PublishOptions const o = parsePublishOptions(args);
   if (o.help) {
      out << publishUsage;
      return exitSuccess;
   }
   SignalStop const stop;
   Zel::Ptr<Hostwatch::Status> const status = Hostwatch::statusFactory("sw");
   SimulatorConfig simulation = o.simulation;
   simulation.startMicros = o.startTime ? *o.startTime : startNow(o);
   SwitchSimulator sim(status, simulation);
   {
      Progress progress(STDERR_FILENO, "applying events", o.changes);
      // In slices, so that a signal stops a long run of changes too.
      for (std::uint64_t left = o.changes; left > 0 && !stop.requested();) {
         std::uint64_t const n = std::min<std::uint64_t>(left, 4096);
         sim.applyChanges(n);
         left -= n;
         progress.at(o.changes - left);
      }
   }
   if (stop.requested()) return exitSuccess;

   if (!o.serve.socket.empty()) prepareSocketDirectory(o.serve.socket);
   StatusServer server(o.serve);
   if (o.print) {
      out << renderTreeJson(*status);
      flushOrThrow(out, "the tree to standard output");
   }

   server.rootIs(status);
   std::optional<SteadyStepper> stepper;
   if (o.rate > 0) {
      stepper.emplace(sim, o.rate);
      server.loop().timerIs(std::clamp(1 / o.rate, tickSeconds, slowestTickSeconds),
                            [&] { stepper->tick(stop); });
   }
   server.serve(stop);
   return exitSuccess;
}

}  // namespace HostwatchTool

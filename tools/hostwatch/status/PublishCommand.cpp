#include "status/PublishCommand.h"

#include <Hostwatch/Status.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/Exception.h>
#include <Zel/UnixSocket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>

#include "SignalStop.h"
#include "ToolError.h"
#include "status/StatusOptions.h"
#include "status/SwitchSimulator.h"
#include "status/TreeJson.h"

namespace HostwatchTool {

namespace {

using Clock = std::chrono::steady_clock;

// How often the simulation is stepped while serving, at the most; each tick applies the events
// that fell due since the last one. A slow switch ticks once per event (up to a round's length),
// so that an idle publisher does not wake for nothing.
constexpr double tickSeconds = 0.02;
// A loop round waits at most this long, so that a signal that came just before the wait is
// seen soon.
constexpr int roundMs = 100;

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

Zel::Ptr<Zel::UnixSocketListener> listenOn(std::string const& socket, PublishOptions const& o) {
   try {
      return Zel::UnixSocketListener::listenerIs(
          socket, o.mode, o.group ? *o.group : Zel::UnixSocketListener::ownGroup);
   } catch (Zel::UnixSocketException const& e) {
      if (e.error() == EPERM && o.group) {
         throw Failure(e.message().stdString() + "; choose a --group this user is a member of");
      }
      throw Failure(e.message().stdString() +
                    "; choose a --socket PATH in a directory you can write, that no other "
                    "publisher serves on");
   } catch (Zel::Exception const& e) {
      throw Failure(e.message().stdString() +
                    "; choose a --socket PATH in a directory you can write, that no other "
                    "publisher serves on");
   }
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
   SwitchSimulator sim(status, o.simulation);
   // In slices, so that a signal stops a long run of changes too.
   for (std::uint64_t left = o.changes; left > 0 && !stop.requested();) {
      std::uint64_t const n = std::min<std::uint64_t>(left, 4096);
      sim.applyChanges(n);
      left -= n;
   }
   if (stop.requested()) return exitSuccess;

   Zel::Ptr<Zel::UnixSocketListener> listener = listenOn(o.socket, o);
   if (o.print) {
      out << renderTreeJson(*status);
      out.flush();
      if (!out) throw Failure("cannot write the tree to standard output");
   }

   Zel::Ptr<Zel::Dir> const published = Zel::Dir::dirIs("");
   published->entryIs(status->name(), status);
   Zel::ActivityLoop loop;
   Zel::ActivityLoop::ListenerOptions serving;
   serving.maxConnections = o.maxConnections;
   loop.listenerIs(
       listener,
       [&](Zel::Ptr<Zel::StreamConnection> const& c) { c->demuxer()->publishedDirIs(published); },
       serving);
   std::optional<SteadyStepper> stepper;
   if (o.rate > 0) {
      stepper.emplace(sim, o.rate);
      loop.timerIs(std::clamp(1 / o.rate, tickSeconds, roundMs / 1000.0),
                   [&] { stepper->tick(stop); });
   }
   while (!stop.requested()) loop.runOnce(roundMs);
   loop.listenerDel(listener);
   listener = nullptr;  // removes the socket
   return exitSuccess;
}

}  // namespace HostwatchTool

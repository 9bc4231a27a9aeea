/*
 * Puts the standing of a live copy into words. mirrorState() picks the sentence by phase and pairs
 * it with a flag that is false when the copy is live, or syncing with no stale copy to tell of,
 * and true otherwise. With ticking unset the text leaves out ages that grow with the clock, and
 * gives the time the copy dates from instead.
 */
#include "MirrorState.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "LiveCopy.h"

namespace HostwatchTool {

namespace {

using WallClock = LiveCopy::WallClock;

// Live with nothing new for this long says how long, so that a publisher that hangs shows.
constexpr double quietAfter = 2;

// Takes the difference of either clock, as both convert implicitly to seconds in a double.
double secondsOf(std::chrono::duration<double> d) { return d.count(); }

std::string pauseText(LiveCopy::Clock::duration d) {
   char buf[32];
   std::snprintf(buf, sizeof buf, "%.1f s", std::chrono::duration<double>(d).count());
   return buf;
}

// "14:03:07", and the date too once it is long ago.
std::string when(WallClock::time_point t, TimeZone zone) {
   double const at = secondsOf(t.time_since_epoch());
   // Long ago means more than 12 hours.
   bool const longAgo = secondsOf(WallClock::now() - t) > 12 * 3600;
   return isoTime(at, zone, {longAgo, 0});
}

std::string staleText(LiveCopy const& live, bool ticking, TimeZone zone) {
   auto const since = live.staleSince();
   // Empty means there is no stale time; the syncing case relies on this.
   if (!since) return "";
   if (!ticking) return "copy is from " + when(*since, zone);
   return "copy is " + agoText(secondsOf(WallClock::now() - *since)) + " old (" +
          when(*since, zone) + ")";
}

}  // namespace

// Cuts off rather than rounds: 59.9 gives "59 s", 125 gives "2 min 5 s" and 7325 gives "2 h 2
// min". Without floor, %.0f would turn 59.9 into "60 s". A negative age, possible when the wall
// clock is set back, counts as 0.
std::string agoText(double seconds) {
   char buf[48];
   if (seconds < 60) {
      std::snprintf(buf, sizeof buf, "%.0f s", std::floor(std::max(0.0, seconds)));
   } else if (seconds < 3600) {
      auto const s = static_cast<long>(seconds);
      std::snprintf(buf, sizeof buf, "%ld min %ld s", s / 60, s % 60);
   } else {
      auto const m = static_cast<long>(seconds / 60);
      std::snprintf(buf, sizeof buf, "%ld h %ld min", m / 60, m % 60);
   }
   return buf;
}

MirrorState mirrorState(LiveCopy const& live, bool ticking, TimeZone zone) {
   std::string const& socket = live.where();
   switch (live.phase()) {
      case LiveCopy::Phase::fatal:
         return {*live.fatal(), true};
      case LiveCopy::Phase::waiting: {
         std::string text = "waiting for a publisher on " + socket;
         // No error yet means no try has failed, so there is no pause to name.
         if (!live.lastError().empty()) {
            text += "; trying again in " + pauseText(live.retryPause()) + "\n" + live.lastError();
         }
         return {text, true};
      }
      case LiveCopy::Phase::lost:
         // A copy without a connection has been through ended(), which set the stale time, so
         // staleText() is not empty here.
         return {"PUBLISHER GONE: " + staleText(live, ticking, zone) + "; retrying " + socket +
                     " in " + pauseText(live.retryPause()) + "\n" + live.lastError(),
                 true};
      case LiveCopy::Phase::syncing: {
         std::string const stale = staleText(live, ticking, zone);
         if (stale.empty()) return {"syncing with " + socket, false};
         return {"syncing with " + socket + "; " + stale, true};
      }
      case LiveCopy::Phase::live:
         break;
   }
   std::string text = "live from " + socket;
   // Measured on the steady clock, so setting the wall clock does not disturb it.
   double const quiet = secondsOf(LiveCopy::Clock::now() - live.lastMessage());
   if (ticking && quiet >= quietAfter) text += "; nothing new for " + agoText(quiet);
   if (live.messagesRefused() > 0) {
      // Built up piece by piece: GCC 12 sees a false overlap in "\n" + std::string at -O3.
      std::string refused = std::to_string(live.messagesRefused());
      // The line break goes before the count, so refusals start a second line below the live text.
      refused.insert(0, 1, '\n');
      refused += " messages refused, so the copy may miss what they held; the last: ";
      refused += live.lastRefusal();
      text += refused;
   }
   return {text, false};
}

}  // namespace HostwatchTool

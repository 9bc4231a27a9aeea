/*
 * Chooses on each round whether the board gets a new snapshot: a down one once when sync is lost,
 * a full one on coming up, or when a change is owed and the period has passed.
 */
#include "exporter/MirrorSampler.h"

#include "status/MountedStatus.h"

namespace HostwatchTool {

void MirrorSampler::poll(bool changed) {
   owed_ = owed_ || changed;
   if (!live_.inSync()) {
      if (up_) {
         auto down = std::make_shared<MetricsSnapshot>();
         down->syncsIs(live_.syncs());
         board_.snapshotIs(std::move(down));
         up_ = false;
      }
      return;
   }
   // Returning here keeps owed_ set, so the change is sampled in a later round.
   if (!live_.atRest() || !liveStatus(live_)) return;
   auto const now = LiveCopy::Clock::now();
   if (up_ && !(owed_ && now >= next_)) return;
   auto snapshot = std::make_shared<MetricsSnapshot>(*liveStatus(live_));
   snapshot->syncsIs(live_.syncs());
   board_.snapshotIs(std::move(snapshot));
   up_ = true;
   owed_ = false;
   next_ = now + period;
}

}  // namespace HostwatchTool

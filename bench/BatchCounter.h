// The mirroring side of the end-to-end benchmarks of single changes: the changes come in batches
// of `batch`, handed to the socket every `flushEvery`, and the mirror acknowledges each batch on a
// pipe once its copy holds the batch's last value.
#pragma once

#include <Hostwatch/GeneralStatusNotifiee.h>
#include <Zel/ActivityLoop.h>
#include <Zel/Dir.h>
#include <Zel/StreamConnection.h>

#include "TwoProcesses.h"

namespace bench {

using Hostwatch::GeneralStatus;
using Zel::U32;

inline constexpr U32 batch = 1000;
inline constexpr U32 flushEvery = 100;

// Counts the changes the copy announces, and acknowledges each batch's last value.
class BatchCounter : public GeneralStatus::Notifiee {
public:
   explicit BatchCounter(int ack) : ack_(ack) {}
   void onLearnedDynamicMacs() override {
      ++heard;
      if (rawNotifier()->learnedDynamicMacs() % batch == 0) sendAck(ack_);
   }
   U64 heard = 0;

private:
   int ack_;
};

// Runs `loop` until `c` closes, counting what the copy "sw" in `mounts` announces from when it is
// mounted (which is acknowledged too: the parent may start); the changes heard.
inline U64 countUntilClosed(Zel::ActivityLoop& loop, Zel::StreamConnection& c, Zel::Dir& mounts,
                            int ack) {
   Zel::Ptr<BatchCounter> counter;
   while (c.isOpen()) {
      loop.runOnce(50);
      if (!counter && mounts.entry("sw")) {
         auto* copy = dynamic_cast<GeneralStatus*>(mounts.entry("sw")->entity());
         counter = Zel::Ptr<BatchCounter>(new BatchCounter(ack));
         counter->notifierIs(Zel::Ptr<Zel::PtrInterface const>(copy));
         counter->isRegisteredNotifieeIs(true);
         sendAck(ack);
      }
   }
   return counter ? counter->heard : 0;
}

}  // namespace bench

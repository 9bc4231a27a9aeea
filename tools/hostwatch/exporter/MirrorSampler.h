// Takes the snapshots of a live copy (LiveCopy.h) that a MetricsBoard serves: a new one at most
// every `period` while the copy changes, and at once when the copy falls out of sync or comes
// back.
//
// A snapshot is taken only where the copy is whole (LiveCopy::atRest): while a transaction of
// the publisher is half applied, scrapes keep getting the last whole one. While the copy is out
// of sync, the board holds a snapshot that is not up.
// The rule: poll() on the copy's thread, every round of its loop.
#pragma once

#include <chrono>

#include "exporter/MetricsBoard.h"
#include "LiveCopy.h"

namespace HostwatchTool {

class MirrorSampler {
public:
   // Bounds what a busy publisher costs the mirror's thread in snapshots; it is also how old the
   // values of a scrape may be.
   static constexpr LiveCopy::Clock::duration period = std::chrono::milliseconds(100);

   MirrorSampler(LiveCopy const& live, MetricsBoard& board) : live_(live), board_(board) {}

   // `changed`: whether the round moved anything, so that the copy may have changed.
   void poll(bool changed);

private:
   LiveCopy const& live_;
   MetricsBoard& board_;
   bool up_ = false;    // what the board holds
   bool owed_ = false;  // the copy may have changed since the board's snapshot
   LiveCopy::Clock::time_point next_{};
};

}  // namespace HostwatchTool

// Stopping a long-running subcommand (publish, mirror, demo) cleanly on SIGINT or SIGTERM.
//
// While a SignalStop exists, those signals no longer end the process: they only set a flag that
// the subcommand's loop reads between rounds, so that it can remove its socket and restore the
// terminal before it exits. SIGPIPE is ignored meanwhile, so that a reader that has gone is an
// error the subcommand sees, not a silent death. A signal interrupts a loop's wait; a loop that
// waits with a timeout sees the flag in that time at the latest, and one that waits without a
// timeout watches fd(), which is readable from the signal on, however close to the wait it came.
//
// The rule: one SignalStop at a time, made on the main thread; it restores the earlier handlers
// when it goes.
#pragma once

#include <csignal>

namespace HostwatchTool {

class SignalStop {
public:
   SignalStop();
   ~SignalStop();
   SignalStop(SignalStop const&) = delete;
   SignalStop& operator=(SignalStop const&) = delete;

   bool requested() const;
   // The signal that asked, or 0.
   int signal() const;
   // A descriptor (the reading end of a pipe) that is readable once a stop is requested.
   int fd() const { return pipe_[0]; }

private:
   int pipe_[2] = {-1, -1};
   struct sigaction oldInt_ {
   }, oldTerm_{}, oldPipe_{};
};

}  // namespace HostwatchTool

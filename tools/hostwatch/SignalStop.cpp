#include "SignalStop.h"

#include <stdexcept>

namespace HostwatchTool {

namespace {

volatile std::sig_atomic_t received = 0;
bool active = false;

extern "C" void onStopSignal(int sig) { received = sig; }

}  // namespace

SignalStop::SignalStop() {
   if (active) throw std::logic_error("one SignalStop at a time");
   active = true;
   received = 0;
   struct sigaction stop {};
   stop.sa_handler = &onStopSignal;
   sigemptyset(&stop.sa_mask);
   // No SA_RESTART: the signal must cut a loop's wait short.
   stop.sa_flags = 0;
   sigaction(SIGINT, &stop, &oldInt_);
   sigaction(SIGTERM, &stop, &oldTerm_);
   struct sigaction ignore {};
   ignore.sa_handler = SIG_IGN;
   sigemptyset(&ignore.sa_mask);
   sigaction(SIGPIPE, &ignore, &oldPipe_);
}

SignalStop::~SignalStop() {
   sigaction(SIGINT, &oldInt_, nullptr);
   sigaction(SIGTERM, &oldTerm_, nullptr);
   sigaction(SIGPIPE, &oldPipe_, nullptr);
   active = false;
}

bool SignalStop::requested() const { return received != 0; }

int SignalStop::signal() const { return received; }

}  // namespace HostwatchTool

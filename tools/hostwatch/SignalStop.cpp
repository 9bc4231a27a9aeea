#include "SignalStop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace HostwatchTool {

namespace {

volatile std::sig_atomic_t received = 0;
// The writing end of the active SignalStop's pipe.
volatile std::sig_atomic_t wakeFd = -1;
bool active = false;

extern "C" void onStopSignal(int sig) {
   received = sig;
   int const saved = errno;
   // A write that fails finds the pipe full, and so readable already.
   if (wakeFd >= 0 && ::write(wakeFd, "", 1) < 0) {
   }
   errno = saved;
}

}  // namespace

SignalStop::SignalStop() {
   if (active) throw std::logic_error("one SignalStop at a time");
   if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
   }
   active = true;
   received = 0;
   wakeFd = pipe_[1];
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
   wakeFd = -1;
   ::close(pipe_[0]);
   ::close(pipe_[1]);
   active = false;
}

bool SignalStop::requested() const { return received != 0; }

int SignalStop::signal() const { return received; }

}  // namespace HostwatchTool

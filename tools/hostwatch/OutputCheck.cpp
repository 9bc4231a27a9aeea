/*
 * Tells a reader that has gone from a failed write by errno and a poll of standard output, and can
 * end the process by SIGPIPE itself.
 */
#include "OutputCheck.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "ToolError.h"

namespace HostwatchTool {

void flushOrThrow(std::ostream& out, std::string const& what) {
   // Cleared first so that a stale error is not reported; if it stays 0 after a failure, the
   // message gives no reason.
   errno = 0;
   out.flush();
   if (out) return;
   int const err = errno;
   if (err == EPIPE || readerGone(STDOUT_FILENO)) throw OutputClosed();
   throw Failure("cannot write " + what + (err != 0 ? std::string(": ") + std::strerror(err) : ""));
}

bool readerGone(int fd) {
   // No events are asked for, because poll() reports POLLERR and POLLHUP regardless; the timeout
   // of 0 makes it return at once.
   pollfd p{fd, 0, 0};
   return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

void endAsClosedPipe() {
   struct sigaction dfl {};
   dfl.sa_handler = SIG_DFL;
   sigemptyset(&dfl.sa_mask);
   sigaction(SIGPIPE, &dfl, nullptr);
   sigset_t pipeOnly;
   sigemptyset(&pipeOnly);
   sigaddset(&pipeOnly, SIGPIPE);
   sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
   ::raise(SIGPIPE);
   // Reached only if raise() did not end the process; 141 is 128 + 13, a shell's status for a
   // death by SIGPIPE.
   std::_Exit(141);
}

}  // namespace HostwatchTool

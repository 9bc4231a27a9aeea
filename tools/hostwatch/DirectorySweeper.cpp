#include "DirectorySweeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

[[noreturn]] void sweepWhenClosed(int wait, std::filesystem::path const& path) {
   struct sigaction ignore {};
   ignore.sa_handler = SIG_IGN;
   sigemptyset(&ignore.sa_mask);
   for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
   // Nothing of the parent's stays open here but the pipe: a reader of the parent's output must
   // not wait for the sweeper.
   int const null = ::open("/dev/null", O_RDWR);
   for (int fd = 0; fd <= 2; ++fd) {
      if (null >= 0 && fd != null) ::dup2(null, fd);
   }
   int const keep = ::fcntl(wait, F_DUPFD, 3);
   if (keep < 0) ::_exit(1);
   if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
   ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
   // Nobody writes to the pipe: the read ends when the parent's end closes.
   for (char c;;) {
      ssize_t const n = ::read(keep, &c, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
   }
   std::error_code ec;
   std::filesystem::remove_all(path, ec);
   ::_exit(0);
}

}  // namespace

DirectorySweeper::DirectorySweeper(std::string const& path) {
   int fds[2];
   if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
   }
   std::filesystem::path const target = path;
   pid_ = ::fork();
   if (pid_ == 0) {
      ::close(fds[1]);
      sweepWhenClosed(fds[0], target);
   }
   int const err = errno;
   ::close(fds[0]);
   if (pid_ < 0) {
      ::close(fds[1]);
      throw Failure(std::string("cannot start a process to clean up after this one: ") +
                    std::strerror(err));
   }
   hold_ = fds[1];
}

DirectorySweeper::~DirectorySweeper() {
   ::close(hold_);
   int status;
   while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
   }
}

}  // namespace HostwatchTool

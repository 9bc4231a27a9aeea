#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "SignalStop.h"
#include "ToolError.h"

extern char** environ;

namespace HostwatchTool {

ChildProcess::ChildProcess(std::vector<std::string> const& argv) {
   // Everything the child needs is made before the fork: after it, the child calls only what is
   // safe in a copy of a process that may have had other threads.
   std::vector<std::string> words = argv;
   std::vector<char*> args;
   for (auto& w : words) args.push_back(w.data());
   args.push_back(nullptr);
   int out[2], failed[2];
   if (::pipe2(out, O_CLOEXEC) != 0) {
      throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
   }
   if (::pipe2(failed, O_CLOEXEC) != 0) {
      int const err = errno;
      ::close(out[0]);
      ::close(out[1]);
      throw Failure(std::string("cannot make a pipe: ") + std::strerror(err));
   }
   pid_t const parent = ::getpid();
   pid_ = ::fork();
   if (pid_ == 0) {
      // The child dies with this process, however this one ends (even by SIGKILL): SIGTERM lets
      // it clean up as it would when stopped by hand.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      int const null = ::open("/dev/null", O_RDONLY);
      if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0) {
         int const err = errno;
         [[maybe_unused]] ssize_t const n = ::write(failed[1], &err, sizeof err);
         ::_exit(127);
      }
      // The child starts with the default dispositions and no signal blocked, whatever this
      // process ignores or catches (a SignalStop ignores SIGPIPE).
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      for (int sig : {SIGPIPE, SIGINT, SIGTERM}) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(args[0], args.data(), environ);
      int const err = errno;
      [[maybe_unused]] ssize_t const n = ::write(failed[1], &err, sizeof err);
      ::_exit(127);
   }
   int const forkErr = errno;
   ::close(out[1]);
   ::close(failed[1]);
   if (pid_ < 0) {
      ::close(out[0]);
      ::close(failed[0]);
      throw Failure("cannot start " + argv[0] + ": " + std::strerror(forkErr));
   }
   // The exec closes the other end; anything read before that is why it failed.
   int err = 0;
   ssize_t n;
   while ((n = ::read(failed[0], &err, sizeof err)) < 0 && errno == EINTR) {
   }
   ::close(failed[0]);
   if (n == static_cast<ssize_t>(sizeof err)) {
      ::close(out[0]);
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      throw Failure("cannot start " + argv[0] + ": " + std::strerror(err));
   }
   out_ = out[0];
}

ChildProcess::~ChildProcess() {
   if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
   }
   if (out_ >= 0) ::close(out_);
}

std::string ChildProcess::readUntil(std::function<bool(std::string const&)> const& complete,
                                    Clock::time_point deadline, SignalStop const& stop,
                                    ReadEnd& end) {
   std::string text;
   char buf[65536];
   for (;;) {
      if (complete(text)) {
         end = ReadEnd::complete;
         return text;
      }
      if (stop.requested()) {
         end = ReadEnd::stopped;
         return text;
      }
      auto const left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
         end = ReadEnd::timedOut;
         return text;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) continue;
      ssize_t const n = ::read(out_, buf, sizeof buf);
      if (n > 0) {
         text.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
         end = ReadEnd::closed;
         return text;
      }
   }
}

int ChildProcess::poll() {
   if (status_ >= 0 || pid_ <= 0) return status_;
   int s = 0;
   if (::waitpid(pid_, &s, WNOHANG) == pid_) status_ = s;
   return status_;
}

int ChildProcess::stop(int sig, Clock::duration patience) {
   if (poll() >= 0) return status_;
   ::kill(pid_, sig);
   auto const deadline = Clock::now() + patience;
   while (poll() < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   if (status_ < 0) {
      ::kill(pid_, SIGKILL);
      int s = 0;
      while (::waitpid(pid_, &s, 0) < 0 && errno == EINTR) {
      }
      status_ = s;
   }
   return status_;
}

std::string waitStatusText(int wstatus) {
   if (WIFEXITED(wstatus)) return "exit status " + std::to_string(WEXITSTATUS(wstatus));
   if (WIFSIGNALED(wstatus)) return "signal " + std::to_string(WTERMSIG(wstatus));
   return "wait status " + std::to_string(wstatus);
}

}  // namespace HostwatchTool

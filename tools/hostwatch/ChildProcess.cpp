#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
   int fds[2];
   if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
   }
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
   // The child starts with the default dispositions, whatever this process ignores or catches
   // (a SignalStop ignores SIGPIPE).
   posix_spawnattr_t attr;
   posix_spawnattr_init(&attr);
   sigset_t defaults;
   sigemptyset(&defaults);
   for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
   posix_spawnattr_setsigdefault(&attr, &defaults);
   posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
   std::vector<std::string> words = argv;
   std::vector<char*> args;
   for (auto& w : words) args.push_back(w.data());
   args.push_back(nullptr);
   int const spawned = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), environ);
   posix_spawnattr_destroy(&attr);
   posix_spawn_file_actions_destroy(&actions);
   ::close(fds[1]);
   if (spawned != 0) {
      ::close(fds[0]);
      pid_ = -1;
      throw Failure("cannot start " + argv[0] + ": " + std::strerror(spawned));
   }
   out_ = fds[0];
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

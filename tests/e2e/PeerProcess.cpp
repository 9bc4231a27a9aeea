/*
 * Runs a child program over two pipes and waits on it without blocking. Output is read from a
 * non-blocking pipe into pending_, cut into lines and kept in lines_; while there is nothing to
 * read, the wait loop runs the caller's idle work and tries again until a deadline. The child's
 * exit is collected once by reap(), and its result stays in exited_ and status_ for later calls.
 */
#include "PeerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace hwe2e {

std::string peerProgram() { return HWE2E_PEER; }

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
   return Clock::now() +
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

PeerProcess::PeerProcess(std::vector<std::string> const& args) {
   // A peer that has gone makes a write to its stdin fail, not end the test.
   ::signal(SIGPIPE, SIG_IGN);
   int in[2], out[2];
   // Close-on-exec keeps these ends out of peers started later, which would otherwise hold the
   // write end open and hide this peer's end of output. The copies dup2 makes at 0 and 1 do not
   // carry the flag, so the peer keeps those.
   if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
   }
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_adddup2(&actions, in[0], 0);
   posix_spawn_file_actions_adddup2(&actions, out[1], 1);
   std::vector<std::string> argv = {peerProgram()};
   argv.insert(argv.end(), args.begin(), args.end());
   // These point into argv's strings, so argv must stay unchanged until the spawn.
   std::vector<char*> cargv;
   for (auto& a : argv) cargv.push_back(a.data());
   cargv.push_back(nullptr);
   int const err = ::posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
   posix_spawn_file_actions_destroy(&actions);
   ::close(in[0]);
   ::close(out[1]);
   stdin_ = in[1];
   stdout_ = out[0];
   if (err != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(err));
   ::fcntl(stdout_, F_SETFL, ::fcntl(stdout_, F_GETFL) | O_NONBLOCK);
}

PeerProcess::~PeerProcess() {
   if (!exited_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap(true);
   }
   if (stdin_ >= 0) ::close(stdin_);
   if (stdout_ >= 0) ::close(stdout_);
}

bool PeerProcess::reap(bool block) {
   // A collected pid can go to another process, so waitpid is not called on it again.
   if (exited_) return true;
   int status = 0;
   pid_t const r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
   if (r != pid_) return false;
   exited_ = true;
   status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
   return true;
}

std::string PeerProcess::nextLine(std::function<void()> const& idle, double timeoutSeconds) {
   auto const deadline = after(timeoutSeconds);
   for (;;) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
         std::string line = pending_.substr(0, nl);
         pending_.erase(0, nl + 1);
         lines_.push_back(line);
         return line;
      }
      char buf[512];
      // Reading before looking at the clock lets a timeout of 0 still take what the pipe holds,
      // which waitExit() relies on.
      ssize_t const n = ::read(stdout_, buf, sizeof buf);
      if (n > 0) {
         pending_.append(buf, static_cast<std::size_t>(n));
         continue;
      }
      // End of file or a real error; a last piece without a newline stays in pending_ and is not
      // returned.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return "";
      if (Clock::now() > deadline) return "";
      idle();
   }
}

bool PeerProcess::expectLine(std::string const& line, std::function<void()> const& idle,
                             double timeoutSeconds) {
   auto const deadline = after(timeoutSeconds);
   for (;;) {
      // One deadline covers all the lines: with 8 s allowed and 3 s spent on other lines, the next
      // may take 5 s.
      double const left = std::chrono::duration<double>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      std::string const got = nextLine(idle, left);
      if (got == line) return true;
      if (got.empty()) return false;
   }
}

int PeerProcess::waitExit(std::function<void()> const& idle, double timeoutSeconds) {
   auto const deadline = after(timeoutSeconds);
   while (!reap(false)) {
      if (Clock::now() > deadline) return -1;
      idle();
   }
   // What it wrote before it went.
   while (!nextLine([] {}, 0).empty()) {
   }
   return status_;
}

void PeerProcess::say(std::string const& line) {
   std::string const text = line + "\n";
   if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("could not write to the peer");
   }
}

void PeerProcess::signal(int sig) { ::kill(pid_, sig); }

}  // namespace hwe2e

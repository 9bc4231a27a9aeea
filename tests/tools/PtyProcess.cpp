/*
 * Starts the command with its output on the slave side of a pseudo-terminal and plays the terminal
 * on the master side. Output comes in through readSome, which waitFor, pump and finish call, and
 * goes to both the raw record and the screen. They share reaped_: once waitpid has returned the
 * child, its status stays in wstatus_ and the pid is neither waited for nor signalled again.
 */
#include "tools/PtyProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/ToolProcess.h"

namespace ToolTest {

using Clock = std::chrono::steady_clock;

PtyProcess::PtyProcess(std::vector<std::string> const& args, unsigned short columns,
                       unsigned short rows, std::vector<std::string> const& environment,
                       Errors errors)
    : screen_(columns, rows) {
   winsize ws{};
   ws.ws_col = columns;
   ws.ws_row = rows;
   int slave = -1;
   if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
   }
   ::fcntl(master_, F_SETFD, FD_CLOEXEC);
   char name[] = "/tmp/hostwatch-pty-test-XXXXXX";
   int const err = ::mkstemp(name);
   if (err < 0) throw std::runtime_error("cannot make a capture file");
   ::close(err);
   errPath_ = name;

   std::vector<std::string> env = environmentWith(environment);
   std::vector<char*> const envp = execArray(env);
   std::vector<std::string> words = commandWords(args);
   std::vector<char*> const argv = execArray(words);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_adddup2(&actions, slave, 1);
   if (errors == Errors::toTerminal) {
      posix_spawn_file_actions_adddup2(&actions, slave, 2);
   } else {
      // No O_CREAT, so the mode 0 has no effect: mkstemp has already made the file.
      posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
   }
   // The child keeps just its copies on 1 and 2, and the parent closes its slave below; one left
   // open here would keep the master from reporting EIO.
   posix_spawn_file_actions_addclose(&actions, slave);
   int const spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   ::close(slave);
   if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
}

PtyProcess::~PtyProcess() {
   if (!reaped_) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &wstatus_, 0) < 0 && errno == EINTR) {
      }
   }
   ::close(master_);
   std::remove(errPath_.c_str());
}

// False means a timeout, an error or the terminal's end alike, so callers ask waitpid whether the
// child is gone. One call takes at most 65536 bytes.
bool PtyProcess::readSome(int timeoutMs) {
   pollfd p{master_, POLLIN, 0};
   if (::poll(&p, 1, timeoutMs) <= 0) return false;
   char buf[65536];
   ssize_t const n = ::read(master_, buf, sizeof buf);
   // EIO once no process holds the terminal any more.
   if (n <= 0) return false;
   written_.append(buf, static_cast<std::size_t>(n));
   screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
   return true;
}

bool PtyProcess::waitFor(std::function<bool(TerminalScreen const&)> const& ready, double seconds) {
   auto const deadline = deadlineAfter(seconds);
   for (;;) {
      if (ready(screen_)) return true;
      if (Clock::now() >= deadline) return false;
      if (!readSome(20) && !reaped_ && ::waitpid(pid_, &wstatus_, WNOHANG) == pid_) {
         reaped_ = true;
      }
      // Output can outlast the child, so what is left is read chunk by chunk, with ready tried
      // after each, until nothing is waiting.
      if (reaped_ && !readSome(0)) return ready(screen_);
   }
}

void PtyProcess::pump(double seconds) {
   auto const deadline = deadlineAfter(seconds);
   while (Clock::now() < deadline) readSome(20);
}

void PtyProcess::signal(int sig) {
   if (!reaped_) ::kill(pid_, sig);
}

ToolRun PtyProcess::finish(double seconds) {
   auto const deadline = deadlineAfter(seconds);
   while (!reaped_ && Clock::now() < deadline) {
      readSome(20);
      if (::waitpid(pid_, &wstatus_, WNOHANG) == pid_) reaped_ = true;
   }
   if (!reaped_) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &wstatus_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
   }
   while (readSome(0)) {
   }
   ToolRun run;
   run.exited = WIFEXITED(wstatus_);
   // An exit with 1 gives exited true and status 1; a kill at the deadline gives exited false and
   // status 9, the number of SIGKILL.
   run.status = run.exited ? WEXITSTATUS(wstatus_) : WTERMSIG(wstatus_);
   run.out = written_;
   // With Errors::toTerminal the child never opens this file, so err stays empty and its errors
   // are in out.
   std::ifstream in(errPath_, std::ios::binary);
   std::ostringstream err;
   err << in.rdbuf();
   run.err = err.str();
   return run;
}

}  // namespace ToolTest

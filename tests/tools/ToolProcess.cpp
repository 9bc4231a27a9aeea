/*
 * Starts a program with posix_spawn, its output going to two temporary files, and lets a test
 * poll, signal and finish it. The waits, signal() and finish() all go through running(), which
 * reaps the child once it has ended and keeps its wait status in wstatus_. From then on reaped_
 * stops any further kill or wait on that pid, which the system may have given to another process.
 * The free functions build the argument and environment arrays the spawn needs, and SocketDir owns
 * a temporary directory.
 */
#include "tools/ToolProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace ToolTest {

namespace {

using Clock = std::chrono::steady_clock;

// Output goes to files rather than pipes, so that neither stream can fill up and stall the run.
std::string captureFile() {
   // mkstemp() replaces the X's in place, so this must be a writable array.
   char name[] = "/tmp/hostwatch-tool-test-XXXXXX";
   int fd = mkstemp(name);
   if (fd < 0) throw std::runtime_error("cannot make a capture file");
   close(fd);
   return name;
}

// Opens the file afresh on each call, so it returns all that has been written by then. A file that
// cannot be opened reads as empty text.
std::string contents(std::string const& path) {
   std::ifstream in(path, std::ios::binary);
   std::ostringstream s;
   s << in.rdbuf();
   return s.str();
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace

// With {"TZ=UTC0", "HOME"} the result starts with TZ=UTC0, followed by the test's own entries
// except TZ and HOME.
std::vector<std::string> environmentWith(std::vector<std::string> const& changes) {
   std::vector<std::string> env;
   for (std::string const& c : changes) {
      if (c.find('=') != std::string::npos) env.push_back(c);
   }
   for (char** e = environ; *e; ++e) {
      std::string const entry = *e;
      std::string const name = entry.substr(0, entry.find('='));
      bool const changed = std::any_of(changes.begin(), changes.end(), [&](std::string const& x) {
         // The "=" makes the whole name count: a change to "TZ=UTC0" must not drop a variable
         // called T.
         return x == name || x.starts_with(name + "=");
      });
      if (!changed) env.push_back(entry);
   }
   return env;
}

std::vector<char*> execArray(std::vector<std::string>& words) {
   std::vector<char*> out;
   for (auto& w : words) out.push_back(w.data());
   out.push_back(nullptr);
   return out;
}

// The cast is needed because a count of seconds in floating point does not convert implicitly to
// the clock's whole ticks.
Clock::time_point deadlineAfter(double seconds) {
   return Clock::now() +
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::vector<std::string> commandWords(std::vector<std::string> const& args) {
   std::vector<std::string> words{HOSTWATCH_TOOL};
   words.insert(words.end(), args.begin(), args.end());
   return words;
}

ToolProcess::ToolProcess(std::vector<std::string> const& args,
                         std::vector<std::string> const& environment)
    : ToolProcess(Program{commandWords(args)}, environment) {}

// The pointer arrays point into `env` and `words`, so both must stay alive and unchanged until
// posix_spawn() returns.
ToolProcess::ToolProcess(Program const& program, std::vector<std::string> const& environment)
    : outPath_(captureFile()), errPath_(captureFile()) {
   std::vector<std::string> env = environmentWith(environment);
   std::vector<char*> const envp = execArray(env);
   std::vector<std::string> words = program.argv;
   std::vector<char*> const argv = execArray(words);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   // There is no O_CREAT because captureFile() has already made the file.
   posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
   posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
   int const spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   // posix_spawn() returns the error number itself, so any value but 0 means that no child was
   // started.
   if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
}

ToolProcess::~ToolProcess() {
   if (!reaped_) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &wstatus_, 0) < 0 && errno == EINTR) {
      }
   }
   std::remove(outPath_.c_str());
   std::remove(errPath_.c_str());
}

std::string ToolProcess::out() const { return contents(outPath_); }
std::string ToolProcess::err() const { return contents(errPath_); }

// With WNOHANG, waitpid() returns 0 while the child runs and its pid once it has ended. That
// second answer comes only once, so it is recorded here.
bool ToolProcess::running() {
   if (!reaped_ && waitpid(pid_, &wstatus_, WNOHANG) == pid_) reaped_ = true;
   return !reaped_;
}

bool ToolProcess::waitForOutput(std::function<bool(std::string const&)> const& ready,
                                double seconds) {
   auto const deadline = deadlineAfter(seconds);
   for (;;) {
      // Read before asking whether it ended, so that what it wrote last is seen.
      bool const alive = running();
      if (ready(out())) return true;
      if (!alive || Clock::now() >= deadline) return false;
      pause();
   }
}

void ToolProcess::signal(int sig) {
   if (running()) kill(pid_, sig);
}

ToolRun ToolProcess::finish(double seconds) {
   auto const deadline = deadlineAfter(seconds);
   while (running() && Clock::now() < deadline) pause();
   // Reached with a live child only when the time ran out. The run then reports exited as false
   // and SIGKILL as its status.
   if (running()) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &wstatus_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
   }
   ToolRun run;
   // wstatus_ is final here, whether running() or the loop above reaped the child, so finish()
   // also works on a process that had already ended.
   run.exited = WIFEXITED(wstatus_);
   run.status = run.exited ? WEXITSTATUS(wstatus_) : WTERMSIG(wstatus_);
   run.out = out();
   run.err = err();
   return run;
}

SocketDir::SocketDir() {
   char name[] = "/tmp/hw-sock-XXXXXX";
   if (!mkdtemp(name)) throw std::runtime_error("cannot make a directory for sockets");
   dir_ = name;
}

SocketDir::~SocketDir() {
   std::error_code ec;
   // The error_code overload keeps a failed removal from throwing out of the destructor.
   std::filesystem::remove_all(dir_, ec);
}

bool exists(std::string const& path) {
   struct stat st {};
   // lstat() does not follow a symbolic link, so a link whose target is gone still counts as
   // existing.
   return lstat(path.c_str(), &st) == 0;
}

}  // namespace ToolTest

// The built hostwatch command running in the background, as a script or a user starts it beside
// other processes: a test reads its output while it runs, signals it and waits for its end.
//
// The rule: a ToolProcess never outlives its object. One still running when it goes is killed
// and reaped, so a failed test leaves no publisher behind; and every wait has a bound, so a
// command that hangs fails its test instead of stalling the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tools/ToolRun.h"

namespace ToolTest {

class ToolProcess {
public:
   // The command with exactly these words, the test's environment changed by `environment`
   // (environmentWith()) and no standard input.
   explicit ToolProcess(std::vector<std::string> const& args,
                        std::vector<std::string> const& environment = {});
   // Any program: argv[0] is its path.
   struct Program {
      std::vector<std::string> argv;
   };
   explicit ToolProcess(Program const& program, std::vector<std::string> const& environment = {});
   ~ToolProcess();
   ToolProcess(ToolProcess const&) = delete;
   ToolProcess& operator=(ToolProcess const&) = delete;

   pid_t pid() const { return pid_; }
   // What it has written so far.
   std::string out() const;
   std::string err() const;
   // Waits until `ready` holds for its standard output, it ends, or `seconds` pass; whether
   // `ready` held.
   bool waitForOutput(std::function<bool(std::string const&)> const& ready, double seconds = 10);
   // Whether it is still running.
   bool running();
   void signal(int sig);
   // Waits for its end, killing it after `seconds`; what it printed and how it ended.
   ToolRun finish(double seconds = 10);

private:
   std::string outPath_, errPath_;
   pid_t pid_ = -1;
   bool reaped_ = false;
   int wstatus_ = 0;
};

// A directory for the sockets of one test, removed with what is in it; paths in it are short
// enough for a Unix socket.
class SocketDir {
public:
   SocketDir();
   ~SocketDir();
   SocketDir(SocketDir const&) = delete;
   SocketDir& operator=(SocketDir const&) = delete;
   std::string path(std::string const& name) const { return dir_ + "/" + name; }

private:
   std::string dir_;
};

// The test's environment with each "NAME=value" of `changes` in place of NAME's value, and
// without each NAME given alone, as "NAME=value" entries.
std::vector<std::string> environmentWith(std::vector<std::string> const& changes);

// The built hostwatch command with `args`, as an argument vector.
std::vector<std::string> commandWords(std::vector<std::string> const& args);

// The null-terminated array of pointers into `words` that exec and posix_spawn take; valid while
// `words` is unchanged.
std::vector<char*> execArray(std::vector<std::string>& words);

// The time `seconds` from now, for the bounded waits of the tests.
std::chrono::steady_clock::time_point deadlineAfter(double seconds);

// Whether a file (a socket included) exists at `path`.
bool exists(std::string const& path);

}  // namespace ToolTest

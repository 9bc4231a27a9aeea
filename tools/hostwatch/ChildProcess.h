// A program this process starts and talks to: its standard output comes back through a pipe,
// its standard error is this process's, its standard input is empty.
//
// The rule: a ChildProcess never outlives its object. Whatever still runs when it goes is
// killed and reaped, so that no failure path leaves a process behind; and if this process dies
// first, however it dies, the child is sent SIGTERM by the kernel. Start children from the
// main thread: that signal comes when the thread that started them ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace HostwatchTool {

class SignalStop;

class ChildProcess {
public:
   using Clock = std::chrono::steady_clock;

   // Runs argv[0] with `argv`. Throws a Failure when it cannot be started.
   explicit ChildProcess(std::vector<std::string> const& argv);
   ~ChildProcess();
   ChildProcess(ChildProcess const&) = delete;
   ChildProcess& operator=(ChildProcess const&) = delete;

   pid_t pid() const { return pid_; }

   enum class ReadEnd { complete, closed, timedOut, stopped };
   // Reads the child's output until `complete` says the text so far is enough, the child closes
   // its output, the deadline passes or `stop` is requested; the text read, and how it ended.
   std::string readUntil(std::function<bool(std::string const&)> const& complete,
                         Clock::time_point deadline, SignalStop const& stop, ReadEnd& end);

   // Sends `sig`, waits up to `patience` for the child to end, then kills it. The wait status.
   int stop(int sig, Clock::duration patience);
   // The wait status, once the child has ended; -1 while it runs.
   int poll();

private:
   pid_t pid_ = -1;
   int out_ = -1;
   int status_ = -1;
};

// "exit status 1", "signal 15".
std::string waitStatusText(int wstatus);

}  // namespace HostwatchTool

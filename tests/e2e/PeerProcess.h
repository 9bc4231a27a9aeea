// The peer program (peer/PeerMain.cpp) as a child process of a test: started with arguments,
// told lines on its stdin, heard line by line on its stdout, stopped and continued by signal.
//
// The rule: every wait takes the test's own work as `idle` and runs it while it waits, so the
// publishing side of the test keeps streaming while its peer makes progress; a wait that runs
// out of time answers empty (or -1) rather than hanging. A peer still running when its object
// goes is killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace hwe2e {

class PeerProcess {
public:
   explicit PeerProcess(std::vector<std::string> const& args);
   ~PeerProcess();
   PeerProcess(PeerProcess const&) = delete;
   PeerProcess& operator=(PeerProcess const&) = delete;

   // The next line the peer writes, without its newline; empty when it ends or time runs out.
   std::string nextLine(std::function<void()> const& idle, double timeoutSeconds);
   // Reads lines until one equals `line`; whether it came.
   bool expectLine(std::string const& line, std::function<void()> const& idle,
                   double timeoutSeconds);
   // The lines read so far.
   std::vector<std::string> const& lines() const { return lines_; }
   // The exit status once the peer has exited, -1 if it has not in time (or died by a signal).
   int waitExit(std::function<void()> const& idle, double timeoutSeconds);
   // Whether it has not exited (nor died) yet.
   bool running() { return !reap(false); }

   void say(std::string const& line);
   void signal(int sig);

private:
   bool reap(bool block);

   pid_t pid_ = -1;
   int stdin_ = -1;
   int stdout_ = -1;
   std::string pending_;
   std::vector<std::string> lines_;
   bool exited_ = false;
   int status_ = -1;
};

// The path of the peer program.
std::string peerProgram();

}  // namespace hwe2e

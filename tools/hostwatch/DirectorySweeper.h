// A helper process that removes a directory once this process has ended, however it ended.
//
// A TempDirectory is removed when its object goes, which a SIGKILL or a crash never lets happen.
// The sweeper is a child of this process, forked before anything else is started, that waits on
// a pipe whose other end only this process holds; when that end closes (on any end of this
// process), it removes the directory with everything in it and exits. It ignores the signals a
// terminal sends a whole process group (SIGINT, SIGQUIT, SIGHUP) and SIGTERM, so that what
// ends this process does not end the sweeper first.
//
// The rule: make it from the main thread before other children and threads exist; its object
// going means "remove it now", and waits until that is done.
#pragma once

#include <sys/types.h>

#include <string>

namespace HostwatchTool {

class DirectorySweeper {
public:
   // Throws a Failure when the helper cannot be started.
   explicit DirectorySweeper(std::string const& path);
   ~DirectorySweeper();
   DirectorySweeper(DirectorySweeper const&) = delete;
   DirectorySweeper& operator=(DirectorySweeper const&) = delete;

   pid_t pid() const { return pid_; }

private:
   pid_t pid_ = -1;
   int hold_ = -1;  // the end of the pipe whose closing starts the sweep
};

}  // namespace HostwatchTool

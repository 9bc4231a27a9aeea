// A directory of this process's own under $TMPDIR (or /tmp), owner-only, that is removed with
// everything in it when the object goes.
#pragma once

#include <string>

namespace HostwatchTool {

class TempDirectory {
public:
   // Throws a Failure when it cannot be made.
   explicit TempDirectory(std::string const& prefix);
   ~TempDirectory();
   TempDirectory(TempDirectory const&) = delete;
   TempDirectory& operator=(TempDirectory const&) = delete;

   std::string const& path() const { return path_; }

private:
   std::string path_;
};

}  // namespace HostwatchTool

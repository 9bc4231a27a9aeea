// Whether a user other than this one can run the tool that was built here. The tests of access
// rights run the tool as `nobody`; a checkout in a private directory (mode 0700, as `mktemp -d`
// makes one) cannot be entered by another user at all, and those tests then skip with the
// reason instead of failing for something they do not test.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ToolTest {

// Empty when every directory above `path` lets others in; else which one does not.
inline std::string whyOthersCannotRun(std::string const& path) {
   for (auto end = path.rfind('/'); end != std::string::npos && end > 0;
        end = path.rfind('/', end - 1)) {
      std::string const dir = path.substr(0, end);
      struct stat st {};
      if (::stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
         return "other users cannot enter " + dir + ", above the tool built here; run the tests " +
                "from a checkout they may enter to test what they may do";
      }
   }
   return {};
}

}  // namespace ToolTest

/*
 * Makes a uniquely named directory with mkdtemp and deletes the whole tree when the object is
 * destroyed.
 */
#include "TempDirectory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace HostwatchTool {

TempDirectory::TempDirectory(std::string const& prefix) {
   char const* tmp = std::getenv("TMPDIR");
   std::filesystem::path const base = tmp && *tmp ? tmp : "/tmp";
   std::string pattern = (base / (prefix + "-XXXXXX")).string();
   // mkdtemp replaces the X's inside pattern itself, so path_ can be taken only after it succeeds.
   if (!::mkdtemp(pattern.data())) {
      throw Failure("cannot make a directory in " + base.string() + ": " + std::strerror(errno) +
                    " (TMPDIR names where it goes)");
   }
   path_ = pattern;
}

TempDirectory::~TempDirectory() {
   std::error_code ec;
   std::filesystem::remove_all(path_, ec);
}

}  // namespace HostwatchTool

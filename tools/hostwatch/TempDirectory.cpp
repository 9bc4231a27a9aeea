#include "TempDirectory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace HostwatchTool {

TempDirectory::TempDirectory(std::string const& prefix) {
   std::error_code ec;
   std::filesystem::path base = std::filesystem::temp_directory_path(ec);
   if (ec) base = "/tmp";
   std::string pattern = (base / (prefix + "-XXXXXX")).string();
   if (!::mkdtemp(pattern.data())) {
      throw Failure("cannot make a directory like " + pattern + ": " + std::strerror(errno) +
                    " (TMPDIR names where it goes)");
   }
   path_ = pattern;
}

TempDirectory::~TempDirectory() {
   std::error_code ec;
   std::filesystem::remove_all(path_, ec);
}

}  // namespace HostwatchTool

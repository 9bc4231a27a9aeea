#include "LibraryLoader.h"

#include <dlfcn.h>

#include "ToolError.h"

namespace HostwatchTool {

void loadLibrary(std::string const& path) {
   // Global, so that a later library may use the symbols of one loaded before it.
   if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return;
   char const* why = dlerror();
   throw Failure("cannot load '" + path + "': " + (why ? why : "unknown error"));
}

}  // namespace HostwatchTool

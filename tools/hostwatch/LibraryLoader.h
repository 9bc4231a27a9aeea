// Loads the shared libraries whose types the command shows. A library describes itself to the
// runtime's introspection reactor while it loads, so loading it is how the command learns of it.
//
// The rule: a loaded library stays loaded until the process exits. Its type descriptors are
// registered with the runtime and are never destroyed, so unloading its code would leave them
// pointing at nothing.
#pragma once

#include <string>

namespace HostwatchTool {

// The status library, found the way the dynamic loader finds any library: through the
// command's run path (the build tree) or LD_LIBRARY_PATH.
inline constexpr char const* defaultLibrary = "libHostwatch.so.0";

// Resolves every symbol at once, so a library that cannot work fails here with the loader's
// message rather than later in the middle of the output. Throws a Failure.
void loadLibrary(std::string const& path);

}  // namespace HostwatchTool

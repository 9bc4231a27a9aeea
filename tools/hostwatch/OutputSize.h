// How much of a screen a subcommand's output may fill.
//
// On a terminal, its size, asked afresh each time so that a resized window is followed (COLUMNS
// and LINES stand in when the terminal does not say). Anywhere else (a file, a pipe) nothing
// cuts the output, unless the caller has exported COLUMNS or LINES to ask for that.
//
// The rule: 0 means no limit.
#pragma once

#include <cstddef>

namespace HostwatchTool {

struct OutputSize {
   std::size_t columns = 0;
   std::size_t lines = 0;
};

OutputSize outputSize(int fd);

}  // namespace HostwatchTool

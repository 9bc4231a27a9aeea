// Text that a library announced, made safe and measurable for a terminal table.
//
// The rule: shown() output never moves the cursor but forward. Control characters, DEL and bytes
// that are not valid UTF-8 are shown as \xNN, and a backslash as \\, so that the escapes are
// unambiguous; valid UTF-8 passes through. width() counts code points, which is the width on a
// terminal for the names that libraries use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace HostwatchTool {

std::string shown(std::string_view s);

// The width of text that shown() produced.
std::size_t width(std::string_view shownText);

}  // namespace HostwatchTool

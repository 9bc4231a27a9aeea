// Walking text that claims to be UTF-8 but comes from a library's announcements, where nothing
// guarantees it is.
//
// The rule: a byte that does not start a complete, shortest-form sequence of a scalar value
// (no surrogates, nothing above U+10FFFF) is invalid on its own; each printer decides how to
// show it, but none passes it through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace HostwatchTool {

// The length of the valid sequence that starts at `s[i]`, or 0 when that byte is invalid.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

// The scalar value of the valid sequence of `length` bytes at `s[i]`.
char32_t utf8Decode(std::string_view s, std::size_t i, std::size_t length);

// `s` with each invalid byte replaced by one U+FFFD.
std::string utf8Valid(std::string_view s);

}  // namespace HostwatchTool

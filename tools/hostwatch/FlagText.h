// How the command writes flag words, in the table and in JSON alike, so that a script reads the
// same text that a person sees.
//
// The rule: always every digit (0x%08x for an attribute flag word, 0x%02x for the six
// introspection bits), so that columns line up and text compares equal when the flags do.
#pragma once

#include <cstdint>
#include <string>

namespace HostwatchTool {

std::string flagWordText(std::uint32_t word);
std::string introspectionFlagsText(std::uint32_t flags);

}  // namespace HostwatchTool

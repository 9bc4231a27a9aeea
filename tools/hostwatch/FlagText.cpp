/*
 * Formats flag words as zero-padded lowercase hex; the longest result, 0x with eight digits, fits
 * the 16-byte buffers.
 */
#include "FlagText.h"

#include <cstdio>

namespace HostwatchTool {

std::string flagWordText(std::uint32_t word) {
   char buf[16];
   std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(word));
   return buf;
}

std::string introspectionFlagsText(std::uint32_t flags) {
   char buf[16];
   std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(flags));
   return buf;
}

}  // namespace HostwatchTool

/*
 * Takes the limits from the environment first and lets a terminal's own answer replace each one it
 * knows.
 */
#include "OutputSize.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace HostwatchTool {

namespace {

// A positive whole number in the variable `name`, or 0.
std::size_t fromEnvironment(char const* name) {
   char const* v = std::getenv(name);
   if (!v) return 0;
   std::string_view const text = v;
   std::size_t n = 0;
   auto const [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
   // The whole text must be digits and below 100000: "120" gives 120, while "120x", "-5" and
   // "100000" give 0, no limit.
   return ec == std::errc() && p == text.data() + text.size() && n < 100000 ? n : 0;
}

}  // namespace

OutputSize outputSize(int fd) {
   OutputSize size{fromEnvironment("COLUMNS"), fromEnvironment("LINES")};
   winsize ws{};
   if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
      // A terminal may report 0 for a size it does not know; the environment's value then stays.
      if (ws.ws_col > 0) size.columns = ws.ws_col;
      if (ws.ws_row > 0) size.lines = ws.ws_row;
   }
   return size;
}

}  // namespace HostwatchTool

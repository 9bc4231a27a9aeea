#include "status/MirrorScreen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <ostream>

#include "ToolError.h"

namespace HostwatchTool {

namespace {

constexpr char const home[] = "\x1b[H";
constexpr char const clearLine[] = "\x1b[K";
constexpr char const clearBelow[] = "\x1b[J";
constexpr char const hideCursor[] = "\x1b[?25l";
constexpr char const showCursor[] = "\x1b[?25h";

}  // namespace

MirrorScreen::MirrorScreen(std::ostream& out, int fd)
    : out_(out), fd_(fd), terminal_(::isatty(fd) == 1) {
   if (terminal_) out_ << hideCursor << "\x1b[2J";
}

MirrorScreen::~MirrorScreen() {
   if (terminal_) out_ << showCursor << std::flush;
}

std::size_t MirrorScreen::width() const {
   winsize ws{};
   if (terminal_ && ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
   return 80;
}

void MirrorScreen::show(std::string const& frame) {
   if (frame == last_) return;
   last_ = frame;
   if (terminal_) {
      std::string text = home;
      for (char c : frame) {
         if (c == '\n') text += clearLine;
         text += c;
      }
      out_ << text << clearBelow;
   } else {
      out_ << frame << '\n';
   }
   out_.flush();
   if (!out_) throw Failure("cannot write the output");
}

}  // namespace HostwatchTool

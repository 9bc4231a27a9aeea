#include "status/MirrorScreen.h"

#include <unistd.h>

#include <ostream>

#include "OutputCheck.h"
#include "TextCell.h"
#include "ToolError.h"

namespace HostwatchTool {

namespace {

constexpr char const home[] = "\x1b[H";
constexpr char const clearLine[] = "\x1b[K";
constexpr char const clearBelow[] = "\x1b[J";
constexpr char const clearScreen[] = "\x1b[2J";
constexpr char const hideCursor[] = "\x1b[?25l";
constexpr char const showCursor[] = "\x1b[?25h";
constexpr char const reverse[] = "\x1b[7m";
constexpr char const plain[] = "\x1b[m";

}  // namespace

MirrorScreen::MirrorScreen(std::ostream& out, int fd)
    : out_(out), fd_(fd), terminal_(::isatty(fd) == 1) {
   if (terminal_) out_ << hideCursor << clearScreen;
}

MirrorScreen::~MirrorScreen() {
   if (!terminal_) return;
   // Below the last frame, so that the shell's prompt does not land inside it.
   out_ << showCursor;
   if (drawn_) out_ << "\r\n";
   out_ << std::flush;
}

OutputSize MirrorScreen::size() const { return outputSize(fd_); }

void MirrorScreen::show(MirrorFrame const& frame) {
   OutputSize const now = size();
   if (drawn_ && frame == last_ && now.columns == lastSize_.columns &&
       now.lines == lastSize_.lines) {
      return;
   }
   last_ = frame;
   lastSize_ = now;
   drawn_ = true;
   if (!terminal_) {
      out_ << frame.text << '\n';
      flushOrThrow(out_, "the output");
      return;
   }
   // Lines are separated rather than ended, so that a frame as high as the window does not
   // scroll it; a line as wide as the window is not cleared after, since the cursor then still
   // stands on its last character.
   std::string text = home;
   std::size_t line = 0, start = 0;
   for (std::size_t nl; (nl = frame.text.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string const content = frame.text.substr(start, nl - start);
      std::size_t const w = width(content);
      if (line > 0) text += "\r\n";
      if (line < frame.alertLines) {
         text += reverse + content;
         if (now.columns > w) text += std::string(now.columns - w, ' ');
         text += plain;
      } else {
         text += content;
         if (now.columns == 0 || w < now.columns) text += clearLine;
      }
      ++line;
   }
   if (now.lines == 0 || line < now.lines) {
      if (line > 0) text += "\r\n";
      text += clearBelow;
   }
   out_ << text;
   flushOrThrow(out_, "the output");
}

void MirrorScreen::checkReader() const {
   if (readerGone(fd_)) throw OutputClosed();
}

}  // namespace HostwatchTool

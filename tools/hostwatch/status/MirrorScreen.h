// Where `hostwatch mirror` draws its frames. On a terminal, each frame replaces the last in place
// (cursor home, each line cleared to its end, the rest of the screen cleared), with the cursor
// hidden until the screen goes; anywhere else, each frame is written after the last, followed by
// an empty line, so a log of the frames stays readable.
//
// The rule: show() writes a frame only when it differs from the last one written, so a caller
// may offer frames as often as it likes; a stream that cannot be written is a Failure.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace HostwatchTool {

class MirrorScreen {
public:
   // `fd` is the descriptor behind `out`, asked whether it is a terminal and how wide.
   MirrorScreen(std::ostream& out, int fd);
   ~MirrorScreen();
   MirrorScreen(MirrorScreen const&) = delete;
   MirrorScreen& operator=(MirrorScreen const&) = delete;

   bool isTerminal() const { return terminal_; }
   // Columns to fit a frame into: the terminal's, or 80.
   std::size_t width() const;
   void show(std::string const& frame);

private:
   std::ostream& out_;
   int fd_;
   bool terminal_;
   std::string last_;
};

}  // namespace HostwatchTool

// Where `hostwatch mirror` draws its frames. On a terminal, each frame replaces the last in place
// (cursor home, each line cleared to its end, the rest of the screen cleared), with the cursor
// hidden until the screen goes, and the frame's alert lines in reverse video across the whole
// width; the frame must fit the terminal (size()), and then nothing scrolls. Anywhere else,
// each frame is written after the last, followed by an empty line, so a log of the frames stays
// readable.
//
// The rule: show() writes a frame only when it differs from the last one written or the
// terminal changed size, so a caller may offer frames as often as it likes. A reader that has
// gone is OutputClosed, any other stream that cannot be written a Failure (OutputCheck.h).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "OutputSize.h"
#include "status/MirrorTable.h"

namespace HostwatchTool {

class MirrorScreen {
public:
   // `fd` is the descriptor behind `out`, asked whether it is a terminal and how large.
   MirrorScreen(std::ostream& out, int fd);
   ~MirrorScreen();
   MirrorScreen(MirrorScreen const&) = delete;
   MirrorScreen& operator=(MirrorScreen const&) = delete;

   bool isTerminal() const { return terminal_; }
   // What a frame must fit (OutputSize.h): the terminal, or no limit.
   OutputSize size() const;
   void show(MirrorFrame const& frame);
   // Throws OutputClosed once the reader of the output has gone, even while no frame is due,
   // so that `mirror | head` ends when head does.
   void checkReader() const;

private:
   std::ostream& out_;
   int fd_;
   bool terminal_;
   MirrorFrame last_;
   OutputSize lastSize_;
   bool drawn_ = false;
};

}  // namespace HostwatchTool

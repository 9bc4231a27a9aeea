// The built hostwatch command running on a pseudo-terminal of a given size, as in a user's
// window: what it writes goes through a TerminalScreen, which the test reads; its standard
// error goes to a file (or to the terminal too, when asked), its standard input is empty.
//
// The rule: as for a ToolProcess, it never outlives its object (one still running is killed
// and reaped) and every wait has a bound. The screen only moves on while the test waits, so a
// program that writes meanwhile is held up, as by a slow terminal, and loses nothing.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/TerminalScreen.h"
#include "tools/ToolRun.h"

namespace ToolTest {

class PtyProcess {
public:
   enum class Errors { toFile, toTerminal };
   PtyProcess(std::vector<std::string> const& args, unsigned short columns, unsigned short rows,
              std::vector<std::string> const& environment = {}, Errors errors = Errors::toFile);
   ~PtyProcess();
   PtyProcess(PtyProcess const&) = delete;
   PtyProcess& operator=(PtyProcess const&) = delete;

   pid_t pid() const { return pid_; }
   TerminalScreen const& screen() const { return screen_; }
   // Everything it wrote to the terminal so far.
   std::string const& written() const { return written_; }
   // Reads its output until `ready` holds for the screen, it ends, or `seconds` pass; whether
   // `ready` held.
   bool waitFor(std::function<bool(TerminalScreen const&)> const& ready, double seconds = 10);
   // Reads its output for `seconds`.
   void pump(double seconds);
   void signal(int sig);
   // Waits for its end, reading its output and killing it after `seconds`; its output is the
   // terminal's, so `out` holds what it wrote there.
   ToolRun finish(double seconds = 10);

private:
   bool readSome(int timeoutMs);

   TerminalScreen screen_;
   int master_ = -1;
   std::string errPath_;
   std::string written_;
   pid_t pid_ = -1;
   bool reaped_ = false;
   int wstatus_ = 0;
};

}  // namespace ToolTest

/*
 * Runs a publisher and a mirror against each other and compares them as text. The publisher is
 * this same executable, started as a child; its printed JSON is read in full first and becomes the
 * expected text. One loop then polls the child, polls the live copy, compares and draws, until the
 * texts are equal or something ends the wait. The copy is rendered before the child is stopped,
 * but printed only after the child's exit status and socket have been checked, so the closing
 * message appears only when every check has passed.
 */
#include "status/DemoCommand.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>

#include "ChildProcess.h"
#include "DirectorySweeper.h"
#include "OutputCheck.h"
#include "SignalStop.h"
#include "TempDirectory.h"
#include "TextCell.h"
#include "ToolError.h"
#include "status/MountedStatus.h"
#include "LiveCopy.h"
#include "status/MirrorCommand.h"
#include "status/MirrorScreen.h"
#include "status/MirrorTable.h"
#include "status/StatusOptions.h"
#include "status/StatusView.h"
#include "status/TreeJson.h"
#include "status/TreeText.h"

namespace HostwatchTool {

namespace {

using Clock = std::chrono::steady_clock;

// A copy in sync is compared with the printed tree no more often than this.
constexpr auto compareEvery = std::chrono::milliseconds(100);

// The running program is found through /proc/self/exe, so the child is the same binary whatever
// the PATH or working directory. Counts, seed and changes are passed on from the demo's own
// options.
std::vector<std::string> publisherCommand(DemoOptions const& o, std::string const& socket) {
   std::error_code ec;
   std::string const self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
   if (ec) throw Failure("cannot find this program to start the publisher: " + ec.message());
   std::vector<std::string> command{self,           "publish",
                                    "--socket",     socket,
                                    "--rate",       "0",
                                    "--interfaces", std::to_string(o.simulation.interfaces),
                                    "--fids",       std::to_string(o.simulation.fids),
                                    "--seed",       std::to_string(o.simulation.seed),
                                    "--changes",    std::to_string(o.changes),
                                    "--print"};
   if (o.startTime) {
      // Microseconds, written as the seconds they are, exactly.
      std::string seconds = std::to_string(*o.startTime / 1'000'000) + ".";
      std::string const micros = std::to_string(*o.startTime % 1'000'000);
      // The fraction is padded on the left to six digits, or its value would change: 12000345
      // gives "12." and "345", which becomes "12.000345" and not "12.345".
      seconds += std::string(6 - micros.size(), '0') + micros;
      command.insert(command.end(), {"--start-time", seconds});
   }
   return command;
}

// The tree the publisher printed: one whole JSON document.
std::string printedTree(ChildProcess& publisher, Clock::time_point deadline,
                        SignalStop const& stop) {
   ChildProcess::ReadEnd end;
   // The cheap test of the ending comes first, so most partial reads need no parse. It is not
   // enough alone, because a nested object can also end in a brace and a newline; only text that
   // parses as a whole document is accepted.
   std::string const text = publisher.readUntil(
       [](std::string const& t) { return t.ends_with("}\n") && nlohmann::json::accept(t); },
       deadline, stop, end);
   switch (end) {
      case ChildProcess::ReadEnd::complete:
         return text;
      case ChildProcess::ReadEnd::stopped:
         throw Failure("stopped before the publisher printed its tree");
      case ChildProcess::ReadEnd::timedOut:
         throw Failure("the publisher printed no tree in the time given (--timeout)");
      // Leaves the switch instead of throwing at once, because the message needs the wait status
      // that stopping the child returns.
      case ChildProcess::ReadEnd::closed:
         break;
   }
   int const status = publisher.stop(SIGTERM, std::chrono::seconds(5));
   throw Failure("the publisher ended (" + waitStatusText(status) + ") before it printed its tree");
}

std::string summary(Hostwatch::GeneralStatus const& s) {
   return std::to_string(interfacesInOrder(s).size()) + " interfaces, " +
          std::to_string(fidsInOrder(s).size()) + " fids, version " + std::to_string(s.version()) +
          ", " + std::to_string(eventCount(s)) + " events";
}

}  // namespace

std::string firstDifference(std::string const& expected, std::string const& got) {
   if (expected == got) return {};
   std::istringstream a(expected), b(got);
   std::string la, lb;
   for (std::size_t line = 1;; ++line) {
      bool const hasA = static_cast<bool>(std::getline(a, la));
      bool const hasB = static_cast<bool>(std::getline(b, lb));
      // Every line was equal, yet the strings are not: getline drops the newline, so "a" and "a\n"
      // read the same here.
      if (!hasA && !hasB) return "the texts differ only in their final newline";
      if (hasA != hasB || la != lb) {
         // Quoted piece by piece: GCC 12 sees a false overlap in "'" + std::string at -O3.
         auto quoted = [](bool has, std::string const& text) {
            // Goes by the flag and not by the text, since an empty line and the end of the text
            // must not look alike.
            if (!has) return std::string("the end");
            std::string q(1, '\'');
            q += shown(text);
            q += '\'';
            return q;
         };
         std::string message = "line " + std::to_string(line);
         message += ": expected ";
         message += quoted(hasA, la);
         message += ", got ";
         message += quoted(hasB, lb);
         return message;
      }
   }
}

int runDemo(std::vector<std::string> const& args, std::ostream& out, std::ostream&) {
   DemoOptions const o = parseDemoOptions(args);
   if (o.help) {
      out << demoUsage;
      return exitSuccess;
   }
   SignalStop const stop;
   auto const started = Clock::now();
   // One deadline covers both waits, for the printed tree and for the match, so a slow publisher
   // leaves the mirror less time.
   auto const deadline = started + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(o.timeout));
   TempDirectory const dir("hostwatch-demo");
   // Before the publisher starts: it removes the directory even if this process is killed,
   // while the publisher dies with this process by itself (ChildProcess.h).
   DirectorySweeper const sweeper(dir.path());
   std::string const socket = dir.path() + "/publisher.sock";
   // Declared after the directory and its sweeper, so it is destroyed before them, also when a
   // later step throws.
   ChildProcess publisher(publisherCommand(o, socket));
   std::string const expected = printedTree(publisher, deadline, stop);

   Zel::ActivityLoop loop;
   LiveCopy live(loop, socket);
   std::optional<MirrorScreen> screen;
   screen.emplace(out, STDOUT_FILENO);
   MirrorView view;
   view.zone = o.zone;
   MirrorWidths widths;
   auto nextDraw = Clock::now();
   auto nextCompare = Clock::now();
   // Reported as it stands if time runs out before the first comparison; after that it holds the
   // latest difference.
   std::string difference = "the mirror never synced";
   bool matched = false;
   while (!matched && !stop.requested() && !live.fatal() && Clock::now() < deadline) {
      // A wait status is zero or more, so a negative result means that the child is still running.
      // Even a clean exit is a failure at this point.
      if (int const ended = publisher.poll(); ended >= 0) {
         throw Failure("the publisher ended (" + waitStatusText(ended) +
                       ") before the mirror matched it");
      }
      live.poll();
      // Each comparison renders the whole tree again, hence the separate timer beside the one for
      // drawing.
      if (live.inSync() && liveStatus(live) && Clock::now() >= nextCompare) {
         difference = firstDifference(expected, renderTreeJson(*liveStatus(live)));
         matched = difference.empty();
         nextCompare = Clock::now() + compareEvery;
      }
      // A match draws at once, without waiting for the redraw time, so the last frame shows the
      // copy that matched.
      if (matched || Clock::now() >= nextDraw) {
         screen->show(mirrorFrame(live, *screen, view, widths));
         nextDraw = Clock::now() + std::chrono::milliseconds(mirrorRedrawMs);
      }
      screen->checkReader();
      if (!matched) loop.runOnce(50);
   }
   // Ends the screen before anything else is reported: on a terminal its destructor brings the
   // cursor back and moves below the last frame, so a failure message or the final tree does not
   // land inside it.
   screen.reset();
   if (live.fatal()) throw Failure(*live.fatal());
   if (!matched) {
      if (stop.requested()) throw Failure("stopped before the mirror matched the publisher");
      throw Failure("the mirror did not match the publisher within the time given (--timeout): " +
                    difference);
   }
   // Time, text and summary are all taken before the child is stopped, so the time leaves out the
   // shutdown and the text is the copy that matched.
   double const took = std::chrono::duration<double>(Clock::now() - started).count();
   std::string const shownCopy = renderTreeText(*liveStatus(live), {{}, o.zone});
   std::string const what = summary(*liveStatus(live));

   int const status = publisher.stop(SIGTERM, std::chrono::seconds(5));
   // Being killed by the signal counts as a failure too: the child has to handle SIGTERM and exit
   // with 0.
   if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw Failure("the publisher did not stop cleanly on SIGTERM (" + waitStatusText(status) +
                    ")");
   }
   // lstat looks at the path itself and follows no link, so anything still bearing that name is
   // found.
   struct stat st {};
   if (::lstat(socket.c_str(), &st) == 0) {
      throw Failure("the publisher left its socket " + socket + " behind");
   }
   char took3[32];
   std::snprintf(took3, sizeof took3, "%.3f", took);
   out << '\n'
       << shownCopy << "\nThe mirror's copy is the publisher's tree, byte for byte (" << what
       << "), " << took3 << " s after the start.\n";
   flushOrThrow(out, "the output");
   return exitSuccess;
}

}  // namespace HostwatchTool

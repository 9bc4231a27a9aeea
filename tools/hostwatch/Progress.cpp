/*
 * Writes one status line over itself on a terminal. The caller reports its count through at(),
 * which drops calls that come before nextDraw_; the destructor erases the line if one was drawn.
 */
#include "Progress.h"

#include <unistd.h>

#include <cerrno>

namespace HostwatchTool {

namespace {

constexpr auto quietFor = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);

// A lost progress line is no reason to stop the work.
void writeAll(int fd, std::string const& text) {
   for (std::size_t done = 0; done < text.size();) {
      ssize_t const n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
   }
}

}  // namespace

// nextDraw_ is computed from started_, so started_ must stay declared before it.
Progress::Progress(int fd, std::string what, std::uint64_t total)
    : fd_(fd),
      terminal_(::isatty(fd) == 1),
      what_(std::move(what)),
      total_(total),
      started_(Clock::now()),
      nextDraw_(started_ + quietFor) {}

Progress::~Progress() {
   if (shown_) writeAll(fd_, "\r\x1b[K");
}

void Progress::at(std::uint64_t done) {
   if (!terminal_ || Clock::now() < nextDraw_) return;
   nextDraw_ = Clock::now() + redrawEvery;
   // Rounded down: 523412 of 1000000 gives 52. An empty job counts as complete, which also avoids
   // dividing by zero.
   std::uint64_t const percent = total_ == 0 ? 100 : done * 100 / total_;
   // The carriage return goes back to the line's start, and the escape sequence at the end erases
   // what a longer earlier text left there.
   writeAll(fd_, "\r" + what_ + ": " + std::to_string(done) + " of " + std::to_string(total_) +
                     " (" + std::to_string(percent) + "%)\x1b[K");
   shown_ = true;
}

}  // namespace HostwatchTool

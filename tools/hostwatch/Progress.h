// A line on a terminal that tells how far a long piece of work has come ("applying events:
// 523412 of 1000000 (52%)"), so that a run that takes a while does not look hung.
//
// The rule: it shows nothing unless `fd` is a terminal and the work has taken a second already,
// redraws at most ten times a second, and clears its line when it goes, so that what the
// program prints next starts on a clean line. Off a terminal it writes nothing, ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace HostwatchTool {

class Progress {
public:
   using Clock = std::chrono::steady_clock;

   Progress(int fd, std::string what, std::uint64_t total);
   ~Progress();
   Progress(Progress const&) = delete;
   Progress& operator=(Progress const&) = delete;

   void at(std::uint64_t done);
   bool shown() const { return shown_; }

private:
   int fd_;
   bool terminal_;
   std::string what_;
   std::uint64_t total_;
   Clock::time_point started_;
   Clock::time_point nextDraw_;
   bool shown_ = false;
};

}  // namespace HostwatchTool

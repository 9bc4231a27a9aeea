// The second process of an end-to-end benchmark: forked with a pipe to acknowledge on (and a
// report pipe for the one number it ends with), and, when the parent steers it, a command pipe.
//
// The rule: the child runs its body and exits with _exit, so nothing of the parent's benchmark
// state is torn down twice; the parent calls finish() once it is done with it.
#pragma once

#include <Zel/Types.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace bench {

using Zel::U64;
using Zel::U8;

// The second process: a pipe to acknowledge on, and its pid.
struct Child {
   pid_t pid = -1;
   int ack = -1;     // read end, in the parent
   int report = -1;  // read end: what the child says when it ends

   // Waits for one acknowledgement, running `idle` meanwhile.
   template <class Idle>
   void awaitAck(Idle const& idle) {
      U8 b;
      while (::read(ack, &b, 1) != 1) idle();
   }
   // The number the child wrote when it ended.
   U64 finish() {
      char text[32] = {};
      ssize_t const n = ::read(report, text, sizeof text - 1);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(ack);
      ::close(report);
      return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
   }
};

// Forks `body(ackFd)`, whose result is written on the report pipe before the child exits.
template <class Body>
Child forkChild(Body const& body) {
   int ack[2], report[2];
   if (::pipe(ack) != 0 || ::pipe(report) != 0) std::abort();
   Child c;
   c.pid = ::fork();
   if (c.pid == 0) {
      ::close(ack[0]);
      ::close(report[0]);
      U64 const result = body(ack[1]);
      std::string const text = std::to_string(result);
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
   }
   ::close(ack[1]);
   ::close(report[1]);
   ::fcntl(ack[0], F_SETFL, O_NONBLOCK);
   c.ack = ack[0];
   c.report = report[0];
   return c;
}

inline void sendAck(int fd) {
   U8 const b = 1;
   (void)!::write(fd, &b, 1);
}

// A blocking one-byte command on a pipe.
inline U8 awaitCommand(int fd) {
   U8 b = 0;
   while (::read(fd, &b, 1) != 1) {
      if (errno != EINTR) return 'q';
   }
   return b;
}

inline void sendCommand(int fd, U8 b) { (void)!::write(fd, &b, 1); }

// Forks the mirror with a command pipe of its own.
struct CommandedChild {
   Child child;
   int commands = -1;  // write end
};

template <class Body>
CommandedChild forkCommanded(Body const& body) {
   int cmd[2];
   if (::pipe(cmd) != 0) std::abort();
   CommandedChild c;
   c.child = forkChild([&](int ack) {
      ::close(cmd[1]);
      return body(cmd[0], ack);
   });
   ::close(cmd[0]);
   c.commands = cmd[1];
   return c;
}

}  // namespace bench

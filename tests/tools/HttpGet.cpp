/*
 * Sends one GET over a non-blocking loopback socket and reads until the server closes the
 * connection. Connecting, sending and receiving share a single deadline: when a call would block,
 * await() polls for the time that is left. Failures end in a response with status 0 and a reason,
 * and the status, headers and body are filled in only after the whole reply has been read and its
 * status line parsed. Two small helpers find a free port and encode query text.
 */
#include "tools/HttpGet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ToolTest {

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
   // Non-blocking mode makes a call return at once instead of hanging, so that waiting happens
   // only in await(), under the deadline.
   Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
   ~Socket() {
      if (fd_ >= 0) ::close(fd_);
   }
   Socket(Socket const&) = delete;
   Socket& operator=(Socket const&) = delete;
   int fd() const { return fd_; }

private:
   int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_port = htons(port);
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   return a;
}

// Waits for `events` on `fd` until `deadline`; whether they came.
bool await(int fd, short events, Clock::time_point deadline) {
   for (;;) {
      // The time left is worked out anew in each round, so a signal that interrupts poll() does
      // not extend the wait. A rest below one millisecond rounds down to zero and counts as
      // expired.
      auto const left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      int const n = ::poll(&p, 1, static_cast<int>(left));
      // An error or hang-up on the socket also ends the wait with true; the caller's next socket
      // call then reports what happened.
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
   }
}

std::string failed(char const* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

HttpResponse httpGet(std::uint16_t port, std::string const& target, double timeoutSeconds,
                     bool acceptGzip) {
   HttpResponse r;
   auto const fail = [&r](std::string why) {
      r.error = std::move(why);
      return r;
   };
   auto const deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(timeoutSeconds));
   Socket s;
   if (s.fd() < 0) return fail(failed("socket"));
   sockaddr_in const a = loopback(port);
   if (::connect(s.fd(), reinterpret_cast<sockaddr const*>(&a), sizeof a) != 0) {
      if (errno != EINPROGRESS) return fail(failed("connect"));
      if (!await(s.fd(), POLLOUT, deadline)) return fail("connect: timed out");
      // A writable socket only means that the attempt to connect is over. Whether it succeeded is
      // read from SO_ERROR, so a refused connection is caught here.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) return fail(std::string("connect: ") + std::strerror(err));
   }
   std::string request =
       "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
   if (acceptGzip) request += "Accept-Encoding: gzip\r\n";
   request += "\r\n";
   for (std::size_t sent = 0; sent < request.size();) {
      // A peer that has closed gives an error here instead of a SIGPIPE that would end the test
      // process. A short send just moves `sent` on, and the loop sends the rest.
      ssize_t const n = ::send(s.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
         sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
         if (!await(s.fd(), POLLOUT, deadline)) return fail("send: timed out");
      } else if (n < 0 && errno != EINTR) {
         return fail(failed("send"));
      }
   }
   std::string response;
   char buf[64 * 1024];
   for (;;) {
      ssize_t const n = ::recv(s.fd(), buf, sizeof buf, 0);
      if (n > 0) {
         response.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
         // The end of the stream is the end of the response; a Content-Length header is not
         // consulted.
         break;
      } else if (errno == EAGAIN) {
         if (!await(s.fd(), POLLIN, deadline)) return fail("receive: timed out");
      } else if (errno != EINTR) {
         return fail(failed("receive"));
      }
   }
   std::size_t const end = response.find("\r\n\r\n");
   int status = 0;
   // The version digits are matched but not stored, so one converted item means that the status
   // was read.
   if (end == std::string::npos || std::sscanf(response.c_str(), "HTTP/%*d.%*d %d", &status) != 1) {
      return fail("not an HTTP response: " + response.substr(0, 80));
   }
   r.status = status;
   r.headers = response.substr(0, end);
   // The 4 skips the blank line's two CRLF pairs. The headers kept above include the status line.
   r.body = response.substr(end + 4);
   return r;
}

std::uint16_t freeLoopbackPort() {
   Socket s;
   // Port 0 lets the kernel choose, and getsockname() then tells which port it took. The socket
   // closes on return, so another process may take the port before the caller does.
   sockaddr_in a = loopback(0);
   socklen_t len = sizeof a;
   if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
       ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error(failed("cannot find a free port"));
   }
   return ntohs(a.sin_port);
}

std::string urlEncoded(std::string const& text) {
   static char const hex[] = "0123456789ABCDEF";
   std::string out;
   for (unsigned char c : text) {
      // These bytes stand for themselves in a URL; the others become two hex digits, high half
      // first. "up == 1" gives "up%20%3D%3D%201".
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
         out += static_cast<char>(c);
      } else {
         out += '%';
         out += hex[c >> 4];
         out += hex[c & 15];
      }
   }
   return out;
}

}  // namespace ToolTest

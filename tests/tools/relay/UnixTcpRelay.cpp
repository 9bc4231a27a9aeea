// unix_tcp_relay LISTEN CONNECT [PORT]: carries each connection made to the Unix socket LISTEN
// over a TCP connection on loopback, and from there to the Unix socket CONNECT, byte for byte
// in both directions. So a stream between two programs that speak only Unix sockets crosses
// TCP, where a capture of the loopback sees it, as it would between hosts.
//
// Both TCP ends are this process's own: a listener on 127.0.0.1:PORT (0 or none: one the system
// picks) and, for each client, a connection to it. Bytes are moved in chunks of at most 1000,
// each written at once (TCP_NODELAY), so that frames of the stream cross TCP segments as they do
// on a real network. The relay prints "relaying on PORT" once it serves, and runs until SIGINT or
// SIGTERM. A connection ends when both its directions have ended: an end of stream (or a
// failed read) travels on as a shutdown of the next hop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stopping = 0;

[[noreturn]] void die(char const* what) {
   std::fprintf(stderr, "unix_tcp_relay: %s: %s\n", what, std::strerror(errno));
   std::exit(1);
}

sockaddr_un unixAddress(char const* path) {
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   if (std::strlen(path) >= sizeof a.sun_path) {
      std::fprintf(stderr, "unix_tcp_relay: socket path too long: %s\n", path);
      std::exit(2);
   }
   std::strcpy(a.sun_path, path);
   return a;
}

void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void noDelay(int fd) {
   int one = 1;
   ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One direction of one hop: bytes read from `from` wait in `buf` until `to` has taken them.
// A `to` that fails takes nothing more, and what `from` still sends is read and dropped, so that
// each side's bytes cross the first hop whole whatever the far side does.
struct Pump {
   int from, to;
   char buf[1000] = {};
   ssize_t len = 0, off = 0;
   bool ended = false;  // `from` ended (or failed) and everything it sent is passed on
   bool dropping = false;

   void step(short fromEvents, short toEvents) {
      if (len == 0 && !ended && (fromEvents & (POLLIN | POLLHUP | POLLERR))) {
         ssize_t const n = ::read(from, buf, sizeof buf);
         if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
         if (n <= 0) {
            ended = true;
            ::shutdown(to, SHUT_WR);
            return;
         }
         len = dropping ? 0 : n;
         off = 0;
      }
      if (len > 0 && (toEvents & (POLLOUT | POLLERR | POLLHUP))) {
         ssize_t const n = ::write(to, buf + off, len - off);
         if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
         if (n < 0) {
            dropping = true;
            len = off = 0;
            return;
         }
         off += n;
         if (off == len) len = off = 0;
      }
   }
};

// A client's connection: client <-> tcp out <-> tcp in <-> upstream.
struct Link {
   int fds[4];
   Pump pumps[4];
   Link(int client, int tcpOut, int tcpIn, int upstream)
       : fds{client, tcpOut, tcpIn, upstream},
         pumps{{client, tcpOut}, {tcpOut, client}, {tcpIn, upstream}, {upstream, tcpIn}} {}
   ~Link() {
      for (int fd : fds) ::close(fd);
   }
   bool done() const {
      for (Pump const& p : pumps) {
         if (!p.ended || p.len > 0) return false;
      }
      return true;
   }
};

}  // namespace

int main(int argc, char** argv) {
   if (argc < 3 || argc > 4) {
      std::fprintf(stderr, "usage: unix_tcp_relay LISTEN_SOCKET CONNECT_SOCKET [PORT]\n");
      return 2;
   }
   char const* listenPath = argv[1];
   char const* upstreamPath = argv[2];
   int const port = argc == 4 ? std::atoi(argv[3]) : 0;
   struct sigaction sa {};
   sa.sa_handler = [](int) { stopping = 1; };
   ::sigaction(SIGINT, &sa, nullptr);
   ::sigaction(SIGTERM, &sa, nullptr);
   ::signal(SIGPIPE, SIG_IGN);

   int const unixListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   sockaddr_un const la = unixAddress(listenPath);
   ::unlink(listenPath);
   if (::bind(unixListener, reinterpret_cast<sockaddr const*>(&la), sizeof la) != 0) die("bind");
   if (::listen(unixListener, 16) != 0) die("listen");

   int const tcpListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   int one = 1;
   ::setsockopt(tcpListener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
   sockaddr_in ta{};
   ta.sin_family = AF_INET;
   ta.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ta.sin_port = htons(static_cast<uint16_t>(port));
   if (::bind(tcpListener, reinterpret_cast<sockaddr const*>(&ta), sizeof ta) != 0) {
      die("bind 127.0.0.1");
   }
   if (::listen(tcpListener, 16) != 0) die("listen 127.0.0.1");
   socklen_t tl = sizeof ta;
   ::getsockname(tcpListener, reinterpret_cast<sockaddr*>(&ta), &tl);
   std::printf("relaying on %d\n", ntohs(ta.sin_port));
   std::fflush(stdout);

   std::vector<std::unique_ptr<Link>> links;
   while (!stopping) {
      std::vector<pollfd> pfds{{unixListener, POLLIN, 0}};
      for (auto const& link : links) {
         for (int fd : link->fds) pfds.push_back({fd, 0, 0});
         std::size_t const base = pfds.size() - 4;
         for (Pump const& p : link->pumps) {
            for (int i = 0; i < 4; ++i) {
               if (link->fds[i] == p.from && p.len == 0 && !p.ended)
                  pfds[base + i].events |= POLLIN;
               if (link->fds[i] == p.to && p.len > 0) pfds[base + i].events |= POLLOUT;
            }
         }
      }
      if (::poll(pfds.data(), pfds.size(), 200) < 0) {
         if (errno == EINTR) continue;
         die("poll");
      }
      std::size_t at = 1;
      for (auto it = links.begin(); it != links.end();) {
         Link& link = **it;
         auto revents = [&](int fd) -> short {
            for (int i = 0; i < 4; ++i) {
               if (link.fds[i] == fd) return pfds[at + i].revents;
            }
            return 0;
         };
         for (Pump& p : link.pumps) p.step(revents(p.from), revents(p.to));
         at += 4;
         it = link.done() ? links.erase(it) : it + 1;
      }
      if (pfds[0].revents & POLLIN) {
         int const client = ::accept4(unixListener, nullptr, nullptr, SOCK_CLOEXEC);
         if (client < 0) continue;
         int const out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         int const upstream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un const ua = unixAddress(upstreamPath);
         int in = -1;
         if (::connect(out, reinterpret_cast<sockaddr const*>(&ta), sizeof ta) == 0) {
            in = ::accept4(tcpListener, nullptr, nullptr, SOCK_CLOEXEC);
         }
         if (in < 0 ||
             ::connect(upstream, reinterpret_cast<sockaddr const*>(&ua), sizeof ua) != 0) {
            std::fprintf(stderr, "unix_tcp_relay: cannot carry a connection to %s: %s\n",
                         upstreamPath, std::strerror(errno));
            for (int fd : {client, out, in, upstream}) {
               if (fd >= 0) ::close(fd);
            }
            continue;
         }
         for (int fd : {client, out, in, upstream}) nonBlocking(fd);
         noDelay(out);
         noDelay(in);
         links.push_back(std::make_unique<Link>(client, out, in, upstream));
      }
   }
   links.clear();
   ::unlink(listenPath);
   return 0;
}

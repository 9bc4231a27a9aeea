/*
 * Makes TCP listeners and connections and wraps their descriptors as StreamConnections. Both ways
 * in resolve the host, then try its addresses in order until one works; if none does, the last
 * address's error is thrown. Accepted and connected sockets alike go through keptAlive() and
 * transportFor(), and differ in the demuxer role they are given. Helpers return errno values so
 * that the loops can move on to the next address, and fail() turns the final one into an
 * exception.
 */
#include <Zel/TcpSocket.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace Zel {

namespace {

[[noreturn]] void fail(char const* what, String8 const& address, int err) {
   throw TcpSocketException(String8(what) + " " + address + ": " + std::strerror(err), err);
}

// Frees the address list on every way out, including a throw; after a failed lookup the list stays
// null.
struct AddrInfo {
   addrinfo* list = nullptr;
   ~AddrInfo() {
      if (list) ::freeaddrinfo(list);
   }
};

// An empty host goes to getaddrinfo as null, which means the wildcard address when passive and
// loopback otherwise. The exception carries error 0 because getaddrinfo's codes are not errno
// values.
void resolve(AddrInfo& into, String8 const& host, U16 port, bool passive) {
   addrinfo hints{};
   hints.ai_family = AF_UNSPEC;
   hints.ai_socktype = SOCK_STREAM;
   hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
   std::string const service = std::to_string(port);
   int const r = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints,
                               &into.list);
   if (r != 0) {
      throw TcpSocketException(
          "cannot resolve " + tcpAddressText(host, port) + ": " + ::gai_strerror(r), 0);
   }
}

// An address of any other family comes out as "?:0".
String8 addressText(sockaddr const* a) {
   char text[INET6_ADDRSTRLEN] = "?";
   U16 port = 0;
   if (a->sa_family == AF_INET) {
      auto const* v4 = reinterpret_cast<sockaddr_in const*>(a);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
   } else if (a->sa_family == AF_INET6) {
      auto const* v6 = reinterpret_cast<sockaddr_in6 const*>(a);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
   }
   return tcpAddressText(text, port);
}

// Whole seconds, rounded up and kept between 1 and a day: 0.2 gives 1 and 2.5 gives 3.
int seconds(Seconds s) { return static_cast<int>(std::clamp(std::ceil(s), 1.0, 86400.0)); }

// A link that stops answering ends within the link timeout: TCP_USER_TIMEOUT bounds unanswered
// data, and the keepalive probes (a third of it idle, then four probes) an idle link.
void keptAlive(int fd, TcpOptions const& o) {
   int const one = 1;
   // A link timeout of 30 gives 10 s idle and probes 5 s apart, so four unanswered probes end at
   // 10 + 4 * 5 = 30 s. TCP_USER_TIMEOUT takes milliseconds, here 30000.
   int const total = seconds(o.linkTimeout);
   int const idle = std::max(1, total / 3);
   int const interval = std::max(1, (total - idle) / 4);
   int const count = 4;
   unsigned const user = static_cast<unsigned>(total) * 1000u;
   ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
   ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
   ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
   ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
   ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
   ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user, sizeof user);
}

std::unique_ptr<ByteTransport> transportFor(int fd, String8 const& description,
                                            TcpOptions const& o) {
   // The options may supply their own transport around the descriptor; the name is passed along as
   // its description.
   if (!o.transport) return std::make_unique<SocketTransport>(fd, description);
   return o.transport(fd, description);
}

// Connects `fd` (non-blocking) to `a` within `timeoutMs`; 0 or the errno.
int connectWithin(int fd, addrinfo const* a, int timeoutMs) {
   if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
   if (errno != EINPROGRESS) return errno;
   // A fixed deadline on the steady clock, so that neither interrupted polls nor a change of the
   // wall clock lengthens the wait.
   auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
   for (;;) {
      // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as expired.
      auto const left = std::chrono::ceil<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return ETIMEDOUT;
      pollfd p{fd, POLLOUT, 0};
      int const r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return errno;
      if (r == 0) return ETIMEDOUT;
      // A socket turns writable when its connect fails too; SO_ERROR tells which it was, with 0
      // for success.
      int err = 0;
      socklen_t length = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
      return err;
   }
}

// A non-blocking socket for `a`, or -1 with `err` set.
int socketFor(addrinfo const* a, int& err) {
   int const fd =
       ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
   if (fd < 0) err = errno;
   return fd;
}

}  // namespace

// An IPv6 address needs brackets to keep its colons apart from the port's: "::1" and 80 give
// "[::1]:80", while "localhost" gives "localhost:80".
String8 tcpAddressText(String8 const& host, U16 port) {
   bool const v6 = host.stdString().find(':') != std::string::npos;
   return (v6 ? "[" + host + "]" : host) + format(":%u", static_cast<unsigned>(port));
}

bool tcpHostIsLoopback(String8 const& host) {
   if (host.empty()) return false;
   AddrInfo found;
   try {
      resolve(found, host, 0, false);
   } catch (TcpSocketException const&) {
      return false;
   }
   for (addrinfo const* a = found.list; a; a = a->ai_next) {
      if (a->ai_family == AF_INET) {
         auto const* v4 = reinterpret_cast<sockaddr_in const*>(a->ai_addr);
         if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return false;
      } else if (a->ai_family == AF_INET6) {
         auto const* v6 = reinterpret_cast<sockaddr_in6 const*>(a->ai_addr);
         if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return false;
      } else {
         return false;
      }
   }
   return found.list != nullptr;
}

Ptr<TcpListener> TcpListener::listenerIs(String8 const& host, U16 port, TcpOptions const& options) {
   String8 const address = tcpAddressText(host, port);
   AddrInfo found;
   resolve(found, host, port, true);
   // What is reported if the loop meets no address at all; each failure replaces it.
   int err = EADDRNOTAVAIL;
   for (addrinfo const* a = found.list; a; a = a->ai_next) {
      int const fd = socketFor(a, err);
      if (fd < 0) continue;
      // A publisher restarted at once finds its port free, whatever its last connections left.
      int const one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
         // Saved before close(), which may change errno.
         err = errno;
         ::close(fd);
         continue;
      }
      // The port really bound: for a requested port 0 the system picks one, and only getsockname
      // can tell which.
      U16 const actual = bound.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<sockaddr_in6 const*>(&bound)->sin6_port)
                             : ntohs(reinterpret_cast<sockaddr_in const*>(&bound)->sin_port);
      return Ptr<TcpListener>(new TcpListener(fd, host, actual, options));
   }
   fail("cannot listen on", address, err);
}

TcpListener::TcpListener(int fd, String8 host, U16 port, TcpOptions options)
    : fd_(fd),
      port_(port),
      description_(tcpAddressText(host, port)),
      options_(std::move(options)) {}

TcpListener::~TcpListener() { close(); }

// May be called again, as the destructor does after an explicit close.
void TcpListener::close() {
   if (fd_ < 0) return;
   ::close(fd_);
   fd_ = -1;
}

// Returns null when there is nothing to take now, so the caller can wait for the listener to be
// ready again. The listening socket is non-blocking, so an empty queue shows as EAGAIN.
Ptr<StreamConnection> TcpListener::accept(StreamConnection::Options const& options) {
   for (;;) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      int const fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (fd >= 0) {
         keptAlive(fd, options_);
         // A copy, so that the name made for this peer does not stick to the caller's options.
         StreamConnection::Options o = options;
         if (o.name.empty()) {
            o.name = "subscriber from " + addressText(reinterpret_cast<sockaddr*>(&peer)) +
                     " on " + description_;
         }
         return StreamConnection::connectionIs(transportFor(fd, o.name, options_),
                                               NboAttrLog::Demuxer::roleAccepting, o);
      }
      if (errno == EINTR) continue;
      // A connection the peer reset before we took it is no failure of ours.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO ||
          errno == ENETDOWN || errno == EHOSTUNREACH || errno == ENETUNREACH) {
         return nullptr;
      }
      // Other errors, such as having no descriptors left, reach the caller as an exception.
      fail("cannot accept on", description_, errno);
   }
}

// Blocks the calling thread while it resolves and connects. The timeout holds for each address
// separately, so a host with two silent addresses can take twice as long.
Ptr<StreamConnection> tcpConnect(String8 const& host, U16 port,
                                 StreamConnection::Options const& connection,
                                 TcpOptions const& options) {
   String8 const address = tcpAddressText(host, port);
   AddrInfo found;
   resolve(found, host, port, false);
   // Kept between 1 ms and a day: 0.25 s gives 250, and the upper end, 86400000, still fits an
   // int.
   int const timeoutMs = static_cast<int>(std::clamp(options.connectTimeout, 0.001, 86400.0) * 1000);
   int err = EADDRNOTAVAIL;
   for (addrinfo const* a = found.list; a; a = a->ai_next) {
      int const fd = socketFor(a, err);
      if (fd < 0) continue;
      err = connectWithin(fd, a, timeoutMs);
      if (err != 0) {
         ::close(fd);
         continue;
      }
      keptAlive(fd, options);
      StreamConnection::Options o = connection;
      if (o.name.empty()) o.name = "publisher on " + address;
      return StreamConnection::connectionIs(transportFor(fd, o.name, options),
                                            NboAttrLog::Demuxer::roleConnecting, o);
   }
   // err belongs to the last address tried, so an earlier timeout followed by a refusal is
   // reported as the refusal.
   if (err == ETIMEDOUT) {
      throw TcpSocketException(
          format("cannot connect to %s: no answer within %g s", address.c_str(),
                 options.connectTimeout),
          err);
   }
   fail("cannot connect to", address, err);
}

}  // namespace Zel

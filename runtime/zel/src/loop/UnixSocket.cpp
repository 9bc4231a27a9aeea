#include <Zel/Exception.h>
#include <Zel/UnixSocket.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace Zel {

namespace {

[[noreturn]] void fail(String8 const& what, String8 const& path, int err) {
   throwRangeException(what + " " + path + ": " + std::strerror(err));
}

sockaddr_un addressOf(String8 const& path) {
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   if (path.empty() || path.size() >= sizeof a.sun_path) {
      throwRangeException(
          format("unix socket path must have 1 to %zu bytes: ", sizeof a.sun_path - 1) + path);
   }
   std::memcpy(a.sun_path, path.data(), path.size());
   return a;
}

// Whether a process listens on the socket at `path`.
bool someoneListens(sockaddr_un const& a) {
   int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) return false;
   bool listens = ::connect(fd, reinterpret_cast<sockaddr const*>(&a), sizeof a) == 0;
   ::close(fd);
   return listens;
}

}  // namespace

Ptr<UnixSocketListener> UnixSocketListener::listenerIs(String8 const& path, mode_t mode) {
   sockaddr_un const a = addressOf(path);
   struct stat st {};
   if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
         throwRangeException("cannot listen on " + path + ": it exists and is not a socket");
      }
      if (someoneListens(a)) {
         throwRangeException("cannot listen on " + path + ": another process listens there");
      }
      ::unlink(path.c_str());
   }
   int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
   if (fd < 0) fail("cannot make a socket for", path, errno);
   // The mode is set at bind time through the umask, so no other user ever sees a wider one.
   mode_t const old = ::umask(static_cast<mode_t>(~mode & 0777));
   int const bound = ::bind(fd, reinterpret_cast<sockaddr const*>(&a), sizeof a);
   int const bindErr = errno;
   ::umask(old);
   if (bound != 0) {
      ::close(fd);
      fail("cannot listen on", path, bindErr);
   }
   if (::chmod(path.c_str(), mode) != 0 || ::listen(fd, 64) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      fail("cannot listen on", path, err);
   }
   return Ptr<UnixSocketListener>(new UnixSocketListener(fd, path));
}

UnixSocketListener::~UnixSocketListener() {
   ::close(fd_);
   ::unlink(path_.c_str());
}

Ptr<StreamConnection> UnixSocketListener::accept(StreamConnection::Options const& options) {
   for (;;) {
      int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
         StreamConnection::Options o = options;
         if (o.name.empty()) o.name = "subscriber on " + path_;
         return StreamConnection::connectionIs(std::make_unique<SocketTransport>(fd, o.name),
                                               NboAttrLog::Demuxer::roleAccepting, o);
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return nullptr;
      fail("cannot accept on", path_, errno);
   }
}

Ptr<StreamConnection> unixSocketConnect(String8 const& path,
                                        StreamConnection::Options const& options) {
   sockaddr_un const a = addressOf(path);
   int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) fail("cannot make a socket for", path, errno);
   if (::connect(fd, reinterpret_cast<sockaddr const*>(&a), sizeof a) != 0) {
      int err = errno;
      ::close(fd);
      fail("cannot connect to", path, err);
   }
   StreamConnection::Options o = options;
   if (o.name.empty()) o.name = "publisher on " + path;
   return StreamConnection::connectionIs(std::make_unique<SocketTransport>(fd, o.name),
                                         NboAttrLog::Demuxer::roleConnecting, o);
}

}  // namespace Zel

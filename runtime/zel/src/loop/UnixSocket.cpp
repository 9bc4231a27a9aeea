#include <Zel/Exception.h>
#include <Zel/UnixSocket.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace Zel {

namespace {

[[noreturn]] void fail(String8 const& what, String8 const& path, int err) {
   throw UnixSocketException(what + " " + path + ": " + std::strerror(err), err);
}

[[noreturn]] void refuse(String8 const& path, String8 const& why, int err) {
   throw UnixSocketException("cannot listen on " + path + ": " + why, err);
}

sockaddr_un addressOf(String8 const& path) {
   sockaddr_un a{};
   a.sun_family = AF_UNIX;
   if (path.empty() || path.size() >= sizeof a.sun_path) {
      throw UnixSocketException(
          format("unix socket path must have 1 to %zu bytes: ", sizeof a.sun_path - 1) + path,
          ENAMETOOLONG);
   }
   std::memcpy(a.sun_path, path.data(), path.size());
   return a;
}

enum class Probe { listening, leftover, unknown };

// Whether a process listens on the socket at `a`; `err` is what the probe's connect met.
Probe probe(sockaddr_un const& a, int& err) {
   int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
   if (fd < 0) {
      err = errno;
      return Probe::unknown;
   }
   int const r = ::connect(fd, reinterpret_cast<sockaddr const*>(&a), sizeof a);
   err = r == 0 ? 0 : errno;
   ::close(fd);
   // EAGAIN: a listener whose backlog is full. Only a refusal says nobody is there; a socket
   // this user may not connect to (EACCES) may well have someone behind it.
   if (r == 0 || err == EAGAIN) return Probe::listening;
   if (err == ECONNREFUSED) return Probe::leftover;
   return Probe::unknown;
}

std::string parentOf(std::string const& path) {
   std::size_t const slash = path.rfind('/');
   if (slash == std::string::npos) return ".";
   return slash == 0 ? "/" : path.substr(0, slash);
}

// A directory of our own beside the socket's path, where the socket is made and given its mode
// and group before anyone else can reach it. Removed, with the socket if it is still there, when
// it goes.
struct PrivateDir {
   std::string path;
   int fd = -1;
   ~PrivateDir() {
      if (fd >= 0) {
         ::unlinkat(fd, "s", 0);
         ::close(fd);
      }
      if (!path.empty()) ::rmdir(path.c_str());
   }
};

std::string userName(uid_t uid) {
   std::vector<char> buf(4096);
   passwd pw{}, *found = nullptr;
   if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return pw.pw_name;
   return std::to_string(uid);
}

std::string groupName(gid_t gid) {
   std::vector<char> buf(4096);
   group gr{}, *found = nullptr;
   if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return gr.gr_name;
   return std::to_string(gid);
}

// Why this user may not connect to the socket at `path`, and what to do about it.
String8 permissionDenied(String8 const& path) {
   struct stat st {};
   if (::stat(path.c_str(), &st) != 0) {
      return "cannot connect to " + path +
             ": permission denied: this user may not reach the directory the socket is in";
   }
   std::string const group = groupName(st.st_gid);
   return format("cannot connect to %s: permission denied: the socket is %04o %s:%s; ask its "
                 "owner, or run as a member of %s",
                 path.c_str(), static_cast<unsigned>(st.st_mode & 07777),
                 userName(st.st_uid).c_str(), group.c_str(), group.c_str());
}

}  // namespace

Ptr<UnixSocketListener> UnixSocketListener::listenerIs(String8 const& path, mode_t mode,
                                                       gid_t group) {
   if (mode & ~mode_t{0777}) {
      refuse(path, format("mode %04o is not a set of permission bits (0 to 0777)",
                          static_cast<unsigned>(mode)),
             EINVAL);
   }
   sockaddr_un const target = addressOf(path);
   struct stat old {};
   bool leftover = false;
   if (::lstat(path.c_str(), &old) == 0) {
      if (!S_ISSOCK(old.st_mode)) refuse(path, "it exists and is not a socket", EEXIST);
      int err = 0;
      switch (probe(target, err)) {
         case Probe::listening: refuse(path, "another process listens there", EADDRINUSE);
         case Probe::unknown:
            refuse(path,
                   String8("a socket is there, and whether another process listens on it cannot "
                           "be told (") +
                       std::strerror(err) + ")",
                   err);
         case Probe::leftover: leftover = true; break;
      }
   } else if (errno != ENOENT) {
      fail("cannot listen on", path, errno);
   }

   PrivateDir dir;
   std::string name = parentOf(path.stdString()) + "/.zel-XXXXXX";
   if (!::mkdtemp(name.data())) fail("cannot listen on", path, errno);
   dir.path = name;
   // The umask may have narrowed mkdtemp's 0700; the directory is only ever ours.
   if (::chmod(name.c_str(), 0700) != 0) fail("cannot listen on", path, errno);
   dir.fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
   if (dir.fd < 0) fail("cannot listen on", path, errno);
   // Bound through the directory's descriptor when its name would not fit an address.
   std::string bindPath = name + "/s";
   if (bindPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
      bindPath = "/proc/self/fd/" + std::to_string(dir.fd) + "/s";
   }
   sockaddr_un const a = addressOf(String8(bindPath));

   int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
   if (fd < 0) fail("cannot make a socket for", path, errno);
   struct stat made {};
   auto closeAndFail = [&](char const* what) {
      int const err = errno;
      ::close(fd);
      fail(what, path, err);
   };
   if (::bind(fd, reinterpret_cast<sockaddr const*>(&a), sizeof a) != 0) {
      closeAndFail("cannot listen on");
   }
   if (group != ownGroup && ::fchownat(dir.fd, "s", static_cast<uid_t>(-1), group, 0) != 0) {
      closeAndFail("cannot give its group to");
   }
   if (::fchmodat(dir.fd, "s", mode, 0) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
       ::fstatat(dir.fd, "s", &made, AT_SYMLINK_NOFOLLOW) != 0) {
      closeAndFail("cannot listen on");
   }
   if (leftover) {
      // Only the leftover the probe was refused by; whatever came since stays.
      struct stat now {};
      if (::lstat(path.c_str(), &now) == 0 && now.st_dev == old.st_dev &&
          now.st_ino == old.st_ino) {
         ::unlink(path.c_str());
      }
   }
   // Into place, never over anything that is there now.
   int moved = ::renameat2(dir.fd, "s", AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
   if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system that cannot rename without replacing can still link without replacing.
      moved = ::linkat(dir.fd, "s", AT_FDCWD, path.c_str(), 0);
   }
   if (moved != 0) {
      int const err = errno;
      ::close(fd);
      if (err == EEXIST) refuse(path, "another process took the path meanwhile", EADDRINUSE);
      fail("cannot listen on", path, err);
   }
   return Ptr<UnixSocketListener>(new UnixSocketListener(fd, path, made.st_dev, made.st_ino));
}

UnixSocketListener::~UnixSocketListener() { close(); }

void UnixSocketListener::close() {
   if (fd_ < 0) return;
   ::close(fd_);
   fd_ = -1;
   // Whatever is at the path now may be another listener's, made after ours was removed.
   struct stat st {};
   if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ &&
       st.st_ino == ino_) {
      ::unlink(path_.c_str());
   }
}

Ptr<StreamConnection> UnixSocketListener::accept(StreamConnection::Options const& options) {
   if (fd_ < 0) return nullptr;  // closed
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
      if (err == EACCES) throw UnixSocketException(permissionDenied(path), err);
      fail("cannot connect to", path, err);
   }
   StreamConnection::Options o = options;
   if (o.name.empty()) o.name = "publisher on " + path;
   return StreamConnection::connectionIs(std::make_unique<SocketTransport>(fd, o.name),
                                         NboAttrLog::Demuxer::roleConnecting, o);
}

}  // namespace Zel

// Unix-domain stream sockets for attribute-log connections: a listener that accepts them and a
// connector that opens one.
//
// The socket file is made owner-only (mode 0600) unless the caller asks for another mode, and
// may be given to a group, so that only the processes meant to can read or feed a published
// status. The socket gets its mode and group before it appears at its path (it is bound in a
// private directory beside the path and renamed into place), and the process's umask is never
// touched, so that threads opening listeners at once race with nothing. A listener refuses to take
// over a path that holds something other than a socket, or a socket that someone may still
// listen on: only a socket that refuses connections (a leftover) is replaced. The listener
// removes its socket file when it closes or goes, if the file at the path is still the one it
// made.
#pragma once

#include <Zel/Exception.h>
#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/StreamListener.h>
#include <Zel/String8.h>

#include <sys/types.h>

namespace Zel {

// A socket operation that failed; error() is its errno.
class UnixSocketException : public RangeException {
public:
   UnixSocketException(String8 message, int error)
       : RangeException(std::move(message)), error_(error) {}
   int error() const { return error_; }

private:
   int error_;
};

class UnixSocketListener : public StreamListener {
public:
   // The process's own group: the socket keeps the group it is made with.
   static constexpr gid_t ownGroup = static_cast<gid_t>(-1);

   // Binds and listens, with permission bits `mode` (at most 0777) and group `group`; a
   // UnixSocketException that names the path and the reason if it cannot.
   static Ptr<UnixSocketListener> listenerIs(String8 const& path, mode_t mode = 0600,
                                             gid_t group = ownGroup);

   int fd() const override { return fd_; }
   String8 const& path() const { return path_; }
   String8 const& description() const override { return path_; }
   // A connection accepted now (the accepting side), or null when none is waiting. A
   // UnixSocketException when the accept fails (out of descriptors or memory, among others).
   Ptr<StreamConnection> accept(StreamConnection::Options const& options) override;
   // Stops listening and removes the socket file now, though the listener may be held on (by
   // the connections it accepted); fd() is -1 after. Its destruction does the same.
   void close() override;

protected:
   ~UnixSocketListener() override;

private:
   UnixSocketListener(int fd, String8 path, dev_t dev, ino_t ino)
       : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino) {}
   int fd_;
   String8 path_;
   // The socket file it made.
   dev_t dev_;
   ino_t ino_;
};

// Connects to a listener at `path` (the connecting side); a UnixSocketException that names the
// path and the reason if it cannot. A socket this user may not connect to says whose it is and
// who may ("permission denied: the socket is 0660 alice:ops; ...").
Ptr<StreamConnection> unixSocketConnect(String8 const& path,
                                        StreamConnection::Options const& options);

}  // namespace Zel

// Unix-domain stream sockets for attribute-log connections: a listener that accepts them and a
// connector that opens one.
//
// The socket file is made owner-only (mode 0600) unless the caller asks for another mode, so
// that only the owner's processes can read or feed a published status. A listener refuses to take
// over a path that holds something other than a socket, or a socket that another process still
// listens on; a leftover socket nobody listens on is replaced. The listener removes its socket
// file when it goes.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/String8.h>

#include <sys/types.h>

namespace Zel {

class UnixSocketListener : public PtrInterface {
public:
   // Binds and listens; a RangeException that names the path and the reason if it cannot.
   static Ptr<UnixSocketListener> listenerIs(String8 const& path, mode_t mode = 0600);

   int fd() const { return fd_; }
   String8 const& path() const { return path_; }
   // A connection accepted now (the accepting side), or null when none is waiting.
   Ptr<StreamConnection> accept(StreamConnection::Options const& options);

protected:
   ~UnixSocketListener() override;

private:
   UnixSocketListener(int fd, String8 path) : fd_(fd), path_(std::move(path)) {}
   int fd_;
   String8 path_;
};

// Connects to a listener at `path` (the connecting side); a RangeException that names the path
// and the reason if it cannot.
Ptr<StreamConnection> unixSocketConnect(String8 const& path,
                                        StreamConnection::Options const& options);

}  // namespace Zel

/*
 * Turns an endpoint into a connection or a listener, over TCP or a Unix socket as kind_ says; mode
 * and group matter only to the Unix socket, which is a file.
 */
#include <Zel/StreamEndpoint.h>
#include <Zel/UnixSocket.h>

namespace Zel {

Ptr<StreamConnection> StreamEndpoint::connect(StreamConnection::Options const& options) const {
   if (kind_ == Kind::tcp) return tcpConnect(where_, port_, options, *tcp_);
   return unixSocketConnect(where_, options);
}

Ptr<StreamListener> StreamEndpoint::listen(mode_t mode, gid_t group) const {
   if (kind_ == Kind::tcp)
      return Ptr<StreamListener>(TcpListener::listenerIs(where_, port_, *tcp_));
   return Ptr<StreamListener>(UnixSocketListener::listenerIs(where_, mode, group));
}

}  // namespace Zel

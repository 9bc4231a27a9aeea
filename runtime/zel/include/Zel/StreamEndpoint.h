// Zel::StreamEndpoint: where a publisher serves its roots and where a subscriber finds them.
//
// A Unix-domain socket path, or a TCP address and port whose connections ride on the transport
// that the endpoint's TcpOptions make (plain, or TLS from libzeltls: tlsEndpoint in
// <ZelTls/TlsSocket.h>), so that code that publishes or subscribes names an endpoint rather than
// a transport. An endpoint is a plain value: it opens nothing until it is listened on
// (Publisher.h) or connected to.
// The rule: a TCP endpoint's options are shared by its copies and compare by identity; two
// endpoints made apart for the same address are not equal.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/StreamListener.h>
#include <Zel/String8.h>
#include <Zel/TcpSocket.h>
#include <Zel/Types.h>

#include <sys/types.h>

#include <memory>

namespace Zel {

class StreamEndpoint {
public:
   enum class Kind : U8 { unixSocket, tcp };

   static StreamEndpoint unixSocket(String8 path) {
      String8 text = path;
      return StreamEndpoint(Kind::unixSocket, std::move(path), 0, std::move(text), nullptr);
   }
   // `host` is an address of this host (0.0.0.0 or :: for all) to listen on, or the host to
   // connect to; `port` 0 on a listener lets the system pick.
   static StreamEndpoint tcp(String8 host, U16 port, TcpOptions options = TcpOptions()) {
      String8 text = tcpAddressText(host, port);
      return StreamEndpoint(Kind::tcp, std::move(host), port, std::move(text),
                            std::make_shared<TcpOptions const>(std::move(options)));
   }

   Kind kind() const { return kind_; }
   // The socket path of a Unix-socket endpoint.
   String8 const& path() const { return where_; }
   // The host and port of a TCP endpoint.
   String8 const& host() const { return where_; }
   U16 port() const { return port_; }
   // How messages name it: the path, or HOST:PORT.
   String8 const& text() const { return text_; }

   // A connection to whoever serves here (the connecting side). A UnixSocketException or a
   // TcpSocketException that names the endpoint and the reason if there is none, or this user
   // may not connect.
   Ptr<StreamConnection> connect(StreamConnection::Options const& options) const;
   // Listens here now; `mode` and `group` are a Unix socket's permission bits and group. The
   // same exceptions as connect if it cannot.
   Ptr<StreamListener> listen(mode_t mode, gid_t group) const;

   friend bool operator==(StreamEndpoint const&, StreamEndpoint const&) = default;

private:
   StreamEndpoint(Kind kind, String8 where, U16 port, String8 text,
                  std::shared_ptr<TcpOptions const> tcp)
       : kind_(kind),
         where_(std::move(where)),
         port_(port),
         text_(std::move(text)),
         tcp_(std::move(tcp)) {}
   Kind kind_;
   String8 where_;
   U16 port_;
   String8 text_;
   std::shared_ptr<TcpOptions const> tcp_;
};

}  // namespace Zel

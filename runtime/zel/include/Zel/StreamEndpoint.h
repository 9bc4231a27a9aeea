// Zel::StreamEndpoint: where a publisher serves its roots and where a subscriber finds them.
//
// Today that is a Unix-domain socket path; other kinds of endpoint (an address) would join as
// kinds of their own, so that code that publishes or subscribes names an endpoint rather than
// a transport. An endpoint is a plain value: it opens nothing until it is listened on
// (Publisher.h) or connected to.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

namespace Zel {

class StreamEndpoint {
public:
   enum class Kind : U8 { unixSocket };

   static StreamEndpoint unixSocket(String8 path) {
      return StreamEndpoint(Kind::unixSocket, std::move(path));
   }

   Kind kind() const { return kind_; }
   // The socket path of a Unix-socket endpoint.
   String8 const& path() const { return path_; }
   // How messages name it: the path.
   String8 const& text() const { return path_; }

   // A connection to whoever serves here (the connecting side). A UnixSocketException that
   // names the endpoint and the reason if there is none, or this user may not connect.
   Ptr<StreamConnection> connect(StreamConnection::Options const& options) const;

   friend bool operator==(StreamEndpoint const&, StreamEndpoint const&) = default;

private:
   StreamEndpoint(Kind kind, String8 path) : kind_(kind), path_(std::move(path)) {}
   Kind kind_;
   String8 path_;
};

}  // namespace Zel

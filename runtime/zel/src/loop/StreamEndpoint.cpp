#include <Zel/StreamEndpoint.h>
#include <Zel/UnixSocket.h>

namespace Zel {

Ptr<StreamConnection> StreamEndpoint::connect(StreamConnection::Options const& options) const {
   return unixSocketConnect(path_, options);
}

}  // namespace Zel

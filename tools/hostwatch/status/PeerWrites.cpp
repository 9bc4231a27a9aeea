#include "status/PeerWrites.h"

#include <Zel/NboAttrLogDemuxer.h>
#include <ZelTls/TlsSocket.h>

#include "Endpoint.h"

namespace HostwatchTool {

void grantWritesByCertificate(Zel::Publisher& publisher, Zel::StreamConnection& c,
                              std::vector<std::string> const& writers) {
   Zel::TlsTransport* tls = Zel::tlsTransportOf(c);
   if (!tls || writers.empty()) return;
   publisher.hold(c);
   // The transport goes with its connection, and the publisher closes its connections before it
   // goes; so both are there whenever the handshake ends.
   tls->onEstablishedIs([&publisher, &c, writers](Zel::TlsTransport& t) {
      c.demuxer()->peerMayWriteIs(certificateMayWrite(t.peerSubject().stdString(), writers));
      publisher.release(c);
   });
}

}  // namespace HostwatchTool

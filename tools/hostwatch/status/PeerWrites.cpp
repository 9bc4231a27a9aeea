#include "status/PeerWrites.h"

#include <ZelTls/TlsSocket.h>

#include <set>

#include "Endpoint.h"

namespace HostwatchTool {

namespace {

// The connections granted writes, while they are open. The loop's thread only.
std::set<Zel::StreamConnection const*>& granted() {
   static std::set<Zel::StreamConnection const*> g;
   return g;
}

}  // namespace

void grantWritesByCertificate(Zel::StreamConnection& c, std::vector<std::string> const& writers) {
   Zel::TlsTransport* tls = Zel::tlsTransportOf(c);
   if (!tls || writers.empty()) return;
   // The transport lives as long as its connection, which the loop holds while it is told.
   tls->onEstablishedIs([&c, writers](Zel::TlsTransport& t) {
      peerMayWriteIs(c, certificateMayWrite(t.peerSubject().stdString(), writers));
   });
}

void peerMayWriteIs(Zel::StreamConnection& c, bool mayWrite) {
   if (!mayWrite) {
      granted().erase(&c);
      return;
   }
   if (!granted().insert(&c).second) return;
   c.onClosedIs([](Zel::StreamConnection& closed) { granted().erase(&closed); });
   // The runtime's per-connection grant goes here, once it has one; the peer is read-only until
   // then (the demuxer's publishFlags).
}

bool peerMayWrite(Zel::StreamConnection const& c) { return granted().count(&c) > 0; }

}  // namespace HostwatchTool

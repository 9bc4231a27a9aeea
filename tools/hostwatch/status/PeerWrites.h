// Which subscribers of a publisher may write to its status: those on TLS whose certificate's
// subject is one of the --tls-writer subjects (the certificate's counterpart of the credentials
// that a Unix-socket peer shows).
//
// The rule: a subscriber is read-only unless granted; the grant is decided once its handshake has
// shown its certificate, before any message of its is read.
#pragma once

#include <Zel/StreamConnection.h>

#include <string>
#include <vector>

namespace HostwatchTool {

// Arranges for `c`, if it is a TLS connection, to be granted writes once its peer's certificate is
// known and its subject is one of `writers`. Nothing for other connections.
void grantWritesByCertificate(Zel::StreamConnection& c, std::vector<std::string> const& writers);

// Where a granted connection is let write. The runtime does not yet take a grant for one
// connection: until it does, this notes the grant on the connection's name, and its peer stays
// read-only as every subscriber is.
void peerMayWriteIs(Zel::StreamConnection& c, bool mayWrite);

// Whether peerMayWriteIs granted `c` writes.
bool peerMayWrite(Zel::StreamConnection const& c);

}  // namespace HostwatchTool

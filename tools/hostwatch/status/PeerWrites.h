// Which subscribers of a publisher may write to its status over TLS: those whose certificate's
// subject is one of the --tls-writer subjects (the certificate's counterpart of the credentials
// that a Unix-socket peer shows for --writers).
//
// The rule: a subscriber is read-only unless granted. The grant is decided once its handshake
// has shown its certificate, before any message of its is read, and nothing is published on the
// connection until then, since the adapters that publishing makes take the decision with them.
#pragma once

#include <Zel/Publisher.h>
#include <Zel/StreamConnection.h>

#include <string>
#include <vector>

namespace HostwatchTool {

// From `publisher`'s subscriber callback: holds `c`, if it is a TLS connection and there are
// writers, until its peer's certificate is known, then grants it writes when the subject is one
// of `writers` and publishes on it. Nothing for other connections: they stay read-only.
void grantWritesByCertificate(Zel::Publisher& publisher, Zel::StreamConnection& c,
                              std::vector<std::string> const& writers);

}  // namespace HostwatchTool

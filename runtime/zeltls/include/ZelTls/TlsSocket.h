// TCP with TLS for attribute-log connections: a listener whose connections each handshake as the
// accepting side, and a connector that handshakes as the connecting side and checks that the
// listener's certificate is for the host it was asked to connect to; and an endpoint
// (Zel::StreamEndpoint) for a Publisher or a Subscriber that does either, by the context's side.
//
// Both return at once: the handshake runs in the activity loop that drives the connection
// (TlsTransport.h), and a connection whose handshake fails closes with the reason.
// The rule: the context's side must match (accepting for the listener, connecting for the
// connector); a RangeException otherwise.
#pragma once

#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/StreamEndpoint.h>
#include <Zel/TcpSocket.h>
#include <ZelTls/TlsContext.h>
#include <ZelTls/TlsTransport.h>

#include <memory>

namespace Zel {

Ptr<TcpListener> tlsListenerIs(String8 const& host, U16 port,
                               std::shared_ptr<TlsContext const> const& context,
                               TcpOptions options = TcpOptions());

Ptr<StreamConnection> tlsConnect(String8 const& host, U16 port,
                                 std::shared_ptr<TlsContext const> const& context,
                                 StreamConnection::Options const& connection,
                                 TcpOptions options = TcpOptions());

// HOST:PORT over TLS: listened on with an accepting context, connected to with a connecting one.
StreamEndpoint tlsEndpoint(String8 const& host, U16 port,
                           std::shared_ptr<TlsContext const> const& context,
                           TcpOptions options = TcpOptions());

// The TLS transport of a connection, or null for one over another transport.
TlsTransport* tlsTransportOf(StreamConnection& c);

}  // namespace Zel

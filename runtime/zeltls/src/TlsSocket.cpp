/*
 * Puts TLS under the TCP sockets by giving their options a factory that wraps a descriptor in a
 * TlsTransport. The listener and the connector first check that the context is for their side; the
 * endpoint takes either side.
 */
#include <ZelTls/TlsSocket.h>

namespace Zel {

namespace {

void checkSide(std::shared_ptr<TlsContext const> const& context, TlsContext::Side side) {
   // Null has to be ruled out before side() is called on the context.
   if (!context) throwRangeException("null ValidPtr");
   if (context->side() != side) {
      throwRangeException(side == TlsContext::Side::accepting
                              ? "a TLS listener needs a context of the accepting side"
                              : "a TLS connection needs a context of the connecting side");
   }
}

// `options` with TLS of the context's side as the transport; the connecting side checks the
// peer's certificate against `host`.
TcpOptions overTls(String8 const& host, std::shared_ptr<TlsContext const> const& context,
                   TcpOptions options) {
   // A connecting TlsTransport refuses an empty name; an accepting one does not use it, so it gets
   // none.
   String8 const peerName = context->side() == TlsContext::Side::connecting ? host : String8();
   // The factory may run after this call has returned, so it captures copies: the shared pointer
   // keeps the context alive, and the name does not depend on the caller's string.
   options.transport = [context, peerName](int fd, String8 const& description) {
      return std::make_unique<TlsTransport>(fd, context, description, peerName);
   };
   return options;
}

}  // namespace

Ptr<TcpListener> tlsListenerIs(String8 const& host, U16 port,
                               std::shared_ptr<TlsContext const> const& context,
                               TcpOptions options) {
   checkSide(context, TlsContext::Side::accepting);
   return TcpListener::listenerIs(host, port, overTls(host, context, std::move(options)));
}

Ptr<StreamConnection> tlsConnect(String8 const& host, U16 port,
                                 std::shared_ptr<TlsContext const> const& context,
                                 StreamConnection::Options const& connection,
                                 TcpOptions options) {
   checkSide(context, TlsContext::Side::connecting);
   return tcpConnect(host, port, connection, overTls(host, context, std::move(options)));
}

StreamEndpoint tlsEndpoint(String8 const& host, U16 port,
                           std::shared_ptr<TlsContext const> const& context, TcpOptions options) {
   // Either side is valid here, but overTls reads the side at once and so needs a context.
   if (!context) throwRangeException("null ValidPtr");
   return StreamEndpoint::tcp(host, port, overTls(host, context, std::move(options)));
}

TlsTransport* tlsTransportOf(StreamConnection& c) {
   return dynamic_cast<TlsTransport*>(&c.transport());
}

}  // namespace Zel

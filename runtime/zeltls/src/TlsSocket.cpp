#include <ZelTls/TlsSocket.h>

namespace Zel {

namespace {

void checkSide(std::shared_ptr<TlsContext const> const& context, TlsContext::Side side) {
   if (!context) throwRangeException("null ValidPtr");
   if (context->side() != side) {
      throwRangeException(side == TlsContext::Side::accepting
                              ? "a TLS listener needs a context of the accepting side"
                              : "a TLS connection needs a context of the connecting side");
   }
}

}  // namespace

Ptr<TcpListener> tlsListenerIs(String8 const& host, U16 port,
                               std::shared_ptr<TlsContext const> const& context,
                               TcpOptions options) {
   checkSide(context, TlsContext::Side::accepting);
   options.transport = [context](int fd, String8 const& description) {
      return std::make_unique<TlsTransport>(fd, context, description);
   };
   return TcpListener::listenerIs(host, port, options);
}

Ptr<StreamConnection> tlsConnect(String8 const& host, U16 port,
                                 std::shared_ptr<TlsContext const> const& context,
                                 StreamConnection::Options const& connection,
                                 TcpOptions options) {
   checkSide(context, TlsContext::Side::connecting);
   options.transport = [context, host](int fd, String8 const& description) {
      return std::make_unique<TlsTransport>(fd, context, description, host);
   };
   return tcpConnect(host, port, connection, options);
}

TlsTransport* tlsTransportOf(StreamConnection& c) {
   return dynamic_cast<TlsTransport*>(&c.transport());
}

}  // namespace Zel

// TCP for attribute-log connections between hosts: a listener on an address and port, and a
// connector that opens a connection to one; each connection rides on a plain socket transport or
// on the transport the caller makes from the connected descriptor (TLS, libzeltls).
//
// A TCP link can break without either end hearing of it (a cable pulled, a route gone): every
// connection is kept alive and bounded by linkTimeout, so that data or keepalive probes left
// unanswered that long end it, and the subscriber connects again. Connecting is bounded by
// connectTimeout. Plain TCP carries the status readable by anyone on the path: the tool allows it
// only when told, and only on loopback unless told again (tcpHostIsLoopback).
// The rule: addresses are numeric or names resolved when the listener or connection is made; a
// name that resolves to several addresses is tried in turn.
#pragma once

#include <Zel/ByteTransport.h>
#include <Zel/Exception.h>
#include <Zel/Ptr.h>
#include <Zel/StreamConnection.h>
#include <Zel/StreamListener.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <functional>
#include <memory>

namespace Zel {

// A TCP operation that failed; error() is its errno (0 for a name that does not resolve).
class TcpSocketException : public RangeException {
public:
   TcpSocketException(String8 message, int error)
       : RangeException(std::move(message)), error_(error) {}
   int error() const { return error_; }

private:
   int error_;
};

struct TcpOptions {
   // Makes a connection's transport from its connected descriptor, which it then owns, and the
   // description of the connection; a plain SocketTransport when empty.
   using TransportMaker =
       std::function<std::unique_ptr<ByteTransport>(int fd, String8 const& description)>;
   TransportMaker transport;
   // How long a link may leave data or keepalive probes unanswered before it counts as broken.
   Seconds linkTimeout = 30;
   // How long a connect may wait for the other end.
   Seconds connectTimeout = 10;
};

// HOST:PORT as errors print it ([HOST]:PORT for an IPv6 address).
String8 tcpAddressText(String8 const& host, U16 port);
// Whether every address `host` resolves to is a loopback address (127.0.0.0/8, ::1); false for
// a name that does not resolve.
bool tcpHostIsLoopback(String8 const& host);

class TcpListener : public StreamListener {
public:
   // Binds and listens on `host` (an address of this host, 0.0.0.0 or :: for all) and `port` (0
   // for one the system picks); a TcpSocketException that names the address and the reason if it
   // cannot.
   static Ptr<TcpListener> listenerIs(String8 const& host, U16 port,
                                      TcpOptions const& options = TcpOptions());

   int fd() const override { return fd_; }
   String8 const& description() const override { return description_; }
   // The port it listens on (the one the system picked, for port 0).
   U16 port() const { return port_; }
   Ptr<StreamConnection> accept(StreamConnection::Options const& options) override;
   void close() override;

protected:
   ~TcpListener() override;

private:
   TcpListener(int fd, String8 host, U16 port, TcpOptions options);
   int fd_;
   U16 port_;
   String8 description_;
   TcpOptions options_;
};

// Connects to `host`:`port` (the connecting side), waiting at most options.connectTimeout; a
// TcpSocketException that names the address and the reason if it cannot.
Ptr<StreamConnection> tcpConnect(String8 const& host, U16 port,
                                 StreamConnection::Options const& connection,
                                 TcpOptions const& options = TcpOptions());

}  // namespace Zel

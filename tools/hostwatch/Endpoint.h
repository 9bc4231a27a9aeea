// Where a status command serves its status or finds its publisher: a Unix socket, or TCP
// addresses with TLS between hosts; and the options that say so, which every serving and every
// subscribing command shares.
//
// Serving commands take --listen HOST:PORT (repeatable), subscribing ones --connect HOST:PORT
// (instead of --socket); both take --tls-cert FILE --tls-key FILE --tls-ca FILE, and a publisher
// --tls-writer SUBJECT (repeatable): the certificate subjects whose peers may write. TCP is TLS
// 1.3 with certificates on both sides, checked against the CA, and the subscriber checks that the
// publisher's certificate is for the HOST it connects to. Plain TCP carries the status in the
// clear to anyone on the path: only with --insecure, and then only on loopback unless
// --insecure-anywhere is given too.
//
// The rule: parsing checks the words only (a UsageError, exit 2); the files are read when the
// listener or the endpoint is made, and a file that is missing, unreadable or not what it should
// be, or a key that does not match, is one Failure (exit 1) that names it.
#pragma once

#include <Zel/ActivityLoop.h>
#include <Zel/StreamConnection.h>
#include <Zel/Exception.h>
#include <Zel/StreamEndpoint.h>
#include <ZelTls/TlsContext.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Options.h"
#include "ToolError.h"

// The usage lines of the TLS options, and of --connect with them.
#define HOSTWATCH_TLS_OPTIONS                                                                \
   "  --tls-cert FILE       this side's certificate (PEM), signed by the CA\n"                \
   "  --tls-key FILE        its private key (PEM)\n"                                          \
   "  --tls-ca FILE         the CA certificate (PEM) the peer's certificate must be signed\n" \
   "                        by\n"                                                             \
   "  --insecure            plain TCP without TLS, readable on the way: loopback only\n"      \
   "  --insecure-anywhere   with --insecure, plain TCP on any address\n"
// Where a subscribing command finds the publisher over TCP.
#define HOSTWATCH_CONNECT_OPTIONS                                                            \
   "  --connect HOST:PORT   the publisher's TCP address, instead of --socket; over TLS its\n" \
   "                        certificate must be for HOST (a name or an address)\n"           \
   HOSTWATCH_TLS_OPTIONS

namespace HostwatchTool {

struct TcpAddress {
   std::string host;
   std::uint16_t port = 0;
   std::string text() const;
};

struct TlsOptions {
   std::string certificate, key, ca;
   bool insecure = false;          // plain TCP
   bool insecureAnywhere = false;  // plain TCP off loopback too
   std::vector<std::string> writers;
};

// The options a subscribing command takes beside its own, and those of a serving command.
std::vector<OptionSpec> withConnectOptions(std::vector<OptionSpec> known);
std::vector<OptionSpec> withListenOptions(std::vector<OptionSpec> known);

// Where a subscriber finds its publisher.
struct PublisherAddress {
   std::string socket;                 // when there is no `connect`
   std::optional<TcpAddress> connect;  // HOST:PORT
   TlsOptions tls;
   // The socket's path or HOST:PORT.
   std::string text() const;
   // How a publisher serves here, for the hint of an error: "--socket PATH", "--listen HOST:PORT".
   std::string servedBy() const;
};

// The --connect and TLS options among `options` (of a command that took withConnectOptions);
// `connect` unset when there was no --connect. UsageError for a bad HOST:PORT, TLS files missing
// without --insecure, --insecure off loopback without --insecure-anywhere, or --socket with
// --connect.
PublisherAddress publisherAddress(std::vector<Option> const& options);

// Where and how a publisher serves over TCP.
struct ListenAddresses {
   std::vector<TcpAddress> listen;
   TlsOptions tls;
};
// The --listen and TLS options among `options` (of a command that took withListenOptions).
ListenAddresses listenAddresses(std::vector<Option> const& options);

// A publisher's address ready to connect to: its TLS files read once, for every connection.
class PublisherEndpoint {
public:
   // Reads the TLS files; a Failure naming the file that is wrong.
   explicit PublisherEndpoint(PublisherAddress address);
   // A Unix socket.
   explicit PublisherEndpoint(std::string socket);

   PublisherAddress const& address() const { return address_; }
   std::string text() const { return address_.text(); }
   // Where to connect, for a Zel::Subscriber.
   Zel::StreamEndpoint const& endpoint() const { return endpoint_; }
   // Connects now (the TLS handshake follows in the loop); a Failure that names the address and
   // the reason if nothing answers, a SocketAccessDenied (Subscription.h) for a Unix socket this
   // user may not connect to.
   Zel::Ptr<Zel::StreamConnection> connect(Zel::StreamConnection::Options const& options) const;

private:
   PublisherAddress address_;
   Zel::StreamEndpoint endpoint_;
};

// The Failure for a connect to a publisher that threw `e`: a SocketAccessDenied for a Unix
// socket this user may not connect to.
[[noreturn]] void connectFailed(Zel::Exception const& e);

// A Unix socket this user may not connect to: the message says whose it is and who may.
class SocketAccessDenied : public Failure {
public:
   using Failure::Failure;
};

// The endpoints to listen on for `addresses`, their TLS files read now; a Failure that names a
// file that is wrong. Listening on one that cannot be served is a Failure with listenFailureHint.
std::vector<Zel::StreamEndpoint> listenEndpoints(ListenAddresses const& addresses);
extern char const listenFailureHint[];

// Whether a peer whose certificate has subject `subject` (RFC 2253) may write: it is one of
// `writers`, compared as written.
bool certificateMayWrite(std::string const& subject, std::vector<std::string> const& writers);

}  // namespace HostwatchTool

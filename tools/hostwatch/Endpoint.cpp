/*
 * Turns address and TLS options into the stream endpoints that commands connect to or listen on.
 * Work comes in two stages: publisherAddress() and listenAddresses() parse and cross-check the
 * options, throwing UsageError, and PublisherEndpoint or listenEndpoints() later build the
 * endpoints, where a TLS context that cannot be made becomes a Failure. Both directions share
 * tlsOptions(), so they follow the same rules. TCP means TLS unless --insecure is given, and that
 * choice travels as a null context, on which endpointOf() and listenEndpoints() use plain TCP.
 */
#include "Endpoint.h"

#include <Zel/Exception.h>
#include <Zel/TcpSocket.h>
#include <Zel/UnixSocket.h>
#include <ZelTls/TlsSocket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace HostwatchTool {

namespace {

// The TLS options both sides take, and what each one fills in.
struct TlsFlag {
   std::string_view name;
   std::string TlsOptions::*file;  // null for the flags without a file
};
// The order matters to users: when several files are missing, the first one in this table is the
// one reported.
constexpr TlsFlag tlsFlags[] = {{"tls-cert", &TlsOptions::certificate},
                                {"tls-key", &TlsOptions::key},
                                {"tls-ca", &TlsOptions::ca}};

std::vector<OptionSpec> withTls(std::vector<OptionSpec> known) {
   for (TlsFlag const& f : tlsFlags) known.push_back({f.name, true});
   known.insert(known.end(), {{"insecure", false}, {"insecure-anywhere", false}});
   return known;
}

// Splits HOST:PORT and throws one and the same UsageError text for every malformed form, so the
// message is built up front. Brackets are stripped from the returned host.
TcpAddress tcpAddress(Option const& o, std::uint16_t lowestPort) {
   std::string const what = "option '--" + o.name +
                            "' takes HOST:PORT (a host name, an IPv4 address or an [IPv6] "
                            "address, and a port from " +
                            std::to_string(lowestPort) + " to 65535), not '" + o.argument + "'";
   std::string const& text = o.argument;
   // Searching from the right keeps IPv6 colons in the host: "[::1]:80" splits at index 5 into
   // "[::1]" and "80".
   std::size_t const colon = text.rfind(':');
   if (colon == std::string::npos || colon == 0) throw UsageError(what);
   std::string host = text.substr(0, colon);
   if (host.front() == '[') {
      // Fewer than three characters means nothing between the brackets, as in "[]".
      if (host.size() < 3 || host.back() != ']') throw UsageError(what);
      host = host.substr(1, host.size() - 2);
   } else if (host.find(':') != std::string::npos) {
      throw UsageError(what);  // an IPv6 address goes in brackets
   }
   // Taking the character as unsigned makes bytes above 0x7f compare as large values; as negative
   // ones they would be caught by the first test only by accident of signedness.
   bool const blank = std::any_of(host.begin(), host.end(), [](unsigned char c) {
      return c <= ' ' || c == '[' || c == ']' || c == '/' || c >= 0x7f;
   });
   unsigned port = 0;
   char const* const first = text.data() + colon + 1;
   char const* const end = text.data() + text.size();
   // from_chars takes no sign or leading space for an unsigned value. "80x" stops before the end,
   // "70000" parses but exceeds the range, and a number too large for unsigned sets ec.
   auto const [p, ec] = std::from_chars(first, end, port);
   if (blank || host.size() > 253 || first == end || ec != std::errc() || p != end ||
       port < lowestPort || port > 65535) {
      throw UsageError(what);
   }
   return {host, static_cast<std::uint16_t>(port)};
}

// The TLS options among `options`, checked for `addresses` (the --listen or --connect ones) of
// option `flag`.
TlsOptions tlsOptions(std::vector<Option> const& options, std::vector<TcpAddress> const& addresses,
                      char const* flag) {
   TlsOptions tls;
   // Names in command-line order, so an error can quote the first one the user gave.
   std::vector<std::string> given;
   for (Option const& o : options) {
      for (TlsFlag const& f : tlsFlags) {
         // A repeated file option overwrites the earlier value, while each --tls-writer below adds
         // one more entry.
         if (o.name == f.name) tls.*f.file = o.argument;
      }
      if (o.name == "insecure") tls.insecure = true;
      if (o.name == "insecure-anywhere") tls.insecureAnywhere = true;
      if (o.name == "tls-writer") tls.writers.push_back(o.argument);
      if (o.name.starts_with("tls-") || o.name.starts_with("insecure")) given.push_back(o.name);
   }
   // Without an address the TLS options would have no effect, so giving one is an error instead of
   // being silently ignored.
   if (addresses.empty()) {
      if (!given.empty()) {
         throw UsageError("option '--" + given.front() + "' goes with '--" + flag + " HOST:PORT'");
      }
      return tls;
   }
   if (tls.insecureAnywhere && !tls.insecure) {
      throw UsageError("option '--insecure-anywhere' goes with '--insecure'");
   }
   if (tls.insecure) {
      // The list also holds the insecure options themselves, hence the prefix test. --tls-writer
      // is refused here too, as it starts with "tls-".
      for (std::string const& g : given) {
         if (g.starts_with("tls-")) {
            throw UsageError("option '--" + g +
                             "' is for TLS, which '--insecure' leaves out; give one or the other");
         }
      }
      if (tls.insecureAnywhere) return tls;
      // One address that is not loopback refuses the whole command, even if the others are.
      for (TcpAddress const& a : addresses) {
         if (!Zel::tcpHostIsLoopback(a.host)) {
            throw UsageError("plain TCP (--insecure) is only for a loopback address such as "
                             "127.0.0.1, not '" +
                             a.host +
                             "': anyone on the path could read it; use TLS, or add "
                             "--insecure-anywhere");
         }
      }
      return tls;
   }
   // An option given with an empty argument counts as missing as well.
   for (TlsFlag const& f : tlsFlags) {
      if ((tls.*f.file).empty()) {
         throw UsageError("missing option '--" + std::string(f.name) + " FILE': '--" + flag +
                          "' speaks TLS, with --tls-cert, --tls-key and --tls-ca (or plain TCP on "
                          "loopback with --insecure)");
      }
   }
   return tls;
}

// Being noreturn lets tlsContext() end in its catch block without returning a value.
[[noreturn]] void failWith(Zel::Exception const& e) { throw Failure(e.message().stdString()); }

std::shared_ptr<Zel::TlsContext const> tlsContext(TlsOptions const& tls, Zel::TlsContext::Side side) {
   if (tls.insecure) return nullptr;
   try {
      return Zel::TlsContext::contextIs(side, {tls.certificate, tls.key, tls.ca});
   } catch (Zel::Exception const& e) {
      failWith(e);
   }
}

}  // namespace

std::string TcpAddress::text() const { return Zel::tcpAddressText(host, port).stdString(); }

std::vector<OptionSpec> withConnectOptions(std::vector<OptionSpec> known) {
   known.push_back({"connect", true});
   return withTls(std::move(known));
}

std::vector<OptionSpec> withListenOptions(std::vector<OptionSpec> known) {
   known.insert(known.end(), {{"listen", true}, {"tls-writer", true}});
   return withTls(std::move(known));
}

std::string PublisherAddress::text() const { return connect ? connect->text() : socket; }

std::string PublisherAddress::servedBy() const {
   return connect ? "--listen " + connect->text() : "--socket " + socket;
}

// Notes whether --socket was given, to refuse it beside --connect, but does not store its path:
// the socket member keeps its default here.
PublisherAddress publisherAddress(std::vector<Option> const& options) {
   PublisherAddress a;
   std::vector<TcpAddress> connect;
   for (Option const& o : options) {
      if (o.name == "connect") connect.push_back(tcpAddress(o, 1));
   }
   if (connect.size() > 1) throw UsageError("option '--connect' may be given once");
   bool const socket = std::any_of(options.begin(), options.end(),
                                   [](Option const& o) { return o.name == "socket"; });
   if (socket && !connect.empty()) {
      throw UsageError("give '--socket PATH' or '--connect HOST:PORT', not both");
   }
   // Called even when there is no --connect, so that stray TLS options are still reported.
   a.tls = tlsOptions(options, connect, "connect");
   if (!connect.empty()) a.connect = connect.front();
   return a;
}

ListenAddresses listenAddresses(std::vector<Option> const& options) {
   ListenAddresses a;
   for (Option const& o : options) {
      if (o.name == "listen") a.listen.push_back(tcpAddress(o, 1));
   }
   a.tls = tlsOptions(options, a.listen, "listen");
   return a;
}

namespace {

// The connect address wins when present; the socket path is used only without one.
Zel::StreamEndpoint endpointOf(PublisherAddress const& a) {
   if (!a.connect) return Zel::StreamEndpoint::unixSocket(a.socket);
   auto const context = tlsContext(a.tls, Zel::TlsContext::Side::connecting);
   if (context) return Zel::tlsEndpoint(a.connect->host, a.connect->port, context);
   return Zel::StreamEndpoint::tcp(a.connect->host, a.connect->port);
}

}  // namespace

// endpointOf() reads address_, so address_ must be declared before endpoint_ in the class: members
// are initialised in declaration order, whatever this list says.
PublisherEndpoint::PublisherEndpoint(PublisherAddress address)
    : address_(std::move(address)), endpoint_(endpointOf(address_)) {}

PublisherEndpoint::PublisherEndpoint(std::string socket)
    : endpoint_(Zel::StreamEndpoint::unixSocket(socket)) {
   // Moved only after the endpoint has been made from the path; moving earlier would hand it a
   // moved-from string.
   address_.socket = std::move(socket);
}

Zel::Ptr<Zel::StreamConnection> PublisherEndpoint::connect(
    Zel::StreamConnection::Options const& options) const {
   try {
      return endpoint_.connect(options);
   } catch (Zel::Exception const& e) {
      // Throws on both of its paths, which is why nothing is returned after it.
      connectFailed(e);
   }
}

// A Unix socket refused with EACCES gets its own exception type, so a caller can tell missing
// permission from other failures, which become a plain Failure.
void connectFailed(Zel::Exception const& e) {
   auto const* onSocket = dynamic_cast<Zel::UnixSocketException const*>(&e);
   if (onSocket && onSocket->error() == EACCES) throw SocketAccessDenied(e.message().stdString());
   failWith(e);
}

char const listenFailureHint[] =
    "; choose a --listen HOST:PORT of this host that no other process serves on";

std::vector<Zel::StreamEndpoint> listenEndpoints(ListenAddresses const& addresses) {
   std::vector<Zel::StreamEndpoint> made;
   // Returns before any TLS context is made, so a run without --listen needs no certificate files.
   if (addresses.listen.empty()) return made;
   // One context serves all the addresses, and so does the choice between TLS and plain TCP.
   auto const context = tlsContext(addresses.tls, Zel::TlsContext::Side::accepting);
   for (TcpAddress const& a : addresses.listen) {
      made.push_back(context ? Zel::tlsEndpoint(a.host, a.port, context)
                             : Zel::StreamEndpoint::tcp(a.host, a.port));
   }
   return made;
}

// The subject must equal an entry exactly. An empty subject is refused first, so an empty entry in
// the list grants nothing.
bool certificateMayWrite(std::string const& subject, std::vector<std::string> const& writers) {
   return !subject.empty() && std::find(writers.begin(), writers.end(), subject) != writers.end();
}

}  // namespace HostwatchTool

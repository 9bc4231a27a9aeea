// Zel::TlsContext: the settings one side of TLS connections shares: its certificate and key, the
// CA that its peers' certificates must chain to, and the bounds of a handshake.
//
// Every connection is TLS 1.3 with mutual authentication: each side shows a certificate and checks
// the other's against its CA; the connecting side also checks that the certificate is for the
// name it connected to (TlsTransport.h). The files are read when the context is made, so that a
// missing or unreadable file, a file that holds no certificate or key, or a key that does not
// match its certificate is one clear TlsException at the start, naming the file, rather than a
// failed handshake later.
// The rule: a context is read-only once made; connections of any thread may share it.
#pragma once

#include <Zel/Exception.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <cstddef>
#include <memory>

struct ssl_ctx_st;

namespace Zel {

class TlsException : public RangeException {
public:
   using RangeException::RangeException;
};

struct TlsFiles {
   String8 certificate;  // PEM: this side's certificate, then any intermediates
   String8 key;          // PEM: its private key
   String8 ca;           // PEM: the CA certificates a peer's certificate must chain to
};

class TlsContext {
public:
   // Which end of the TCP connection this side is.
   enum class Side { accepting, connecting };

   struct Limits {
      // How long a handshake may take before the connection is dropped.
      Seconds handshakeTimeout = 10;
      // The most a peer's certificate chain may take.
      std::size_t maxCertificateChain = 32 * 1024;
   };

   static std::shared_ptr<TlsContext const> contextIs(Side side, TlsFiles const& files,
                                                      Limits const& limits);
   static std::shared_ptr<TlsContext const> contextIs(Side side, TlsFiles const& files) {
      return contextIs(side, files, Limits());
   }
   ~TlsContext();
   TlsContext(TlsContext const&) = delete;
   TlsContext& operator=(TlsContext const&) = delete;

   Side side() const { return side_; }
   Limits const& limits() const { return limits_; }
   ssl_ctx_st* native() const { return ctx_; }

private:
   TlsContext(Side side, ssl_ctx_st* ctx, Limits const& limits)
       : side_(side), ctx_(ctx), limits_(limits) {}
   Side side_;
   ssl_ctx_st* ctx_;
   Limits limits_;
};

// The reason OpenSSL gives for the last error of this thread (and clears them all), or `otherwise`.
String8 tlsErrorText(String8 const& otherwise);

}  // namespace Zel

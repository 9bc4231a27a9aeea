/*
 * Turns three PEM files and the handshake limits into an OpenSSL context that one side's
 * connections share. contextIs first checks that each file opens, then loads the certificate, the
 * key and the CA, and a failure of any of these names the file. Reasons come from OpenSSL's
 * per-thread error queue through tlsErrorText, so the queue is emptied before the work starts.
 */
#include <ZelTls/TlsContext.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Zel {

namespace {

// That `path` can be opened for reading: the errno text otherwise, which says more than OpenSSL's
// "system lib".
void readable(String8 const& path, char const* what) {
   if (path.empty()) throw TlsException(String8("no ") + what + " file was given");
   std::FILE* f = std::fopen(path.c_str(), "r");
   if (!f) {
      throw TlsException(String8("cannot read the ") + what + " " + path + ": " +
                         std::strerror(errno));
   }
   std::fclose(f);
}

// Frees the context when a later step throws. contextIs sets ctx to null when it hands the context
// on, and SSL_CTX_free ignores null.
struct CtxHolder {
   SSL_CTX* ctx;
   ~CtxHolder() { SSL_CTX_free(ctx); }
};

}  // namespace

String8 tlsErrorText(String8 const& otherwise) {
   // The newest error is read before the queue is cleared; without the clearing it could turn up
   // as the reason of a later, unrelated failure.
   unsigned long const e = ERR_peek_last_error();
   ERR_clear_error();
   if (e == 0) return otherwise;
   char const* reason = ERR_reason_error_string(e);
   if (reason) return reason;
   // OpenSSL has no text for some codes and gives null; the general form, cut to fit the buffer,
   // is used then.
   char text[256];
   ERR_error_string_n(e, text, sizeof text);
   return text;
}

std::shared_ptr<TlsContext const> TlsContext::contextIs(Side side, TlsFiles const& files,
                                                        Limits const& limits) {
   // Written as a negation so that a NaN is refused along with zero and negative values.
   if (!(limits.handshakeTimeout > 0)) throwRangeException("a handshake timeout must be positive");
   readable(files.certificate, "certificate");
   readable(files.key, "key");
   readable(files.ca, "CA");
   ERR_clear_error();
   CtxHolder h{SSL_CTX_new(side == Side::accepting ? TLS_server_method() : TLS_client_method())};
   if (!h.ctx) throw TlsException("cannot set up TLS: " + tlsErrorText("out of memory"));
   SSL_CTX* ctx = h.ctx;
   SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
   // Nothing resumes a session: every connection shows and checks its certificates.
   SSL_CTX_set_num_tickets(ctx, 0);
   SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
   SSL_CTX_set_max_cert_list(ctx, static_cast<long>(limits.maxCertificateChain));
   // The certificate goes in before the key, because OpenSSL compares a key with the certificate
   // the context already holds.
   if (SSL_CTX_use_certificate_chain_file(ctx, files.certificate.c_str()) != 1) {
      throw TlsException("the certificate " + files.certificate +
                         " holds no PEM certificate this side can use: " +
                         tlsErrorText("unreadable"));
   }
   if (SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      // A key that does not go with the certificate fails here already, with a reason that says so.
      String8 const why = tlsErrorText("unreadable");
      if (why == "key values mismatch") {
         throw TlsException("the key " + files.key + " does not match the certificate " +
                            files.certificate);
      }
      throw TlsException("the key " + files.key + " holds no PEM private key this side can use: " +
                         why);
   }
   if (SSL_CTX_check_private_key(ctx) != 1) {
      ERR_clear_error();
      throw TlsException("the key " + files.key + " does not match the certificate " +
                         files.certificate);
   }
   if (SSL_CTX_load_verify_locations(ctx, files.ca.c_str(), nullptr) != 1) {
      throw TlsException("the CA " + files.ca + " holds no PEM certificate: " +
                         tlsErrorText("unreadable"));
   }
   // Mutual: a peer without a certificate of the CA is refused on either side.
   SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
   // OpenSSL counts just the intermediates here, so up to 8 may stand between the peer's
   // certificate and the trusted one.
   SSL_CTX_set_verify_depth(ctx, 8);
   h.ctx = nullptr;
   return std::shared_ptr<TlsContext const>(new TlsContext(side, ctx, limits));
}

// Drops this object's reference. OpenSSL counts them, and an SSL made from the context holds one
// of its own.
TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

}  // namespace Zel

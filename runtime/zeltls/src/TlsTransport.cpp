/*
 * Carries a connection's bytes through TLS over a non-blocking socket. readSome drives the
 * handshake and, once it is done, decrypts from the socket; writeSome encrypts into a memory BIO,
 * from which sendSealed moves the records to sealed_ and sends what the socket takes. A TLS
 * failure is kept in failure_, and later reads and writes report it again. OpenSSL's error queue
 * is shared by the thread, so it is cleared before the calls whose errors are examined.
 */
#include <ZelTls/TlsTransport.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zel {

namespace {

// Only whether the text parses matters; the parsed bytes are dropped. The buffer has the size of
// the larger, IPv6, form.
bool isAddress(String8 const& name) {
   unsigned char buf[sizeof(in6_addr)];
   return ::inet_pton(AF_INET, name.c_str(), buf) == 1 || ::inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

String8 subjectOf(X509* cert) {
   X509_NAME* name = X509_get_subject_name(cert);
   BIO* b = BIO_new(BIO_s_mem());
   if (!b) return String8();
   X509_NAME_print_ex(b, name, 0, XN_FLAG_RFC2253);
   char* data = nullptr;
   long const n = BIO_get_mem_data(b, &data);
   // The text belongs to the BIO, so it is copied before the BIO is freed.
   String8 s(std::string(data, n > 0 ? static_cast<std::size_t>(n) : 0));
   BIO_free(b);
   return s;
}

// What an alert the peer sent says about this side, by the alert's reason code.
String8 alertText(int reason, String8 const& openssl) {
   // OpenSSL reports a received alert as the offset plus the alert's number: unknown CA is alert
   // 48, so it arrives as 1048 and becomes 48 again here.
   switch (reason - SSL_AD_REASON_OFFSET) {
      case SSL_AD_UNKNOWN_CA:
         return "the peer does not trust this side's certificate (" + openssl + ")";
      case SSL_AD_CERTIFICATE_EXPIRED:
         return "the peer found this side's certificate expired (" + openssl + ")";
      case SSL_AD_BAD_CERTIFICATE:
      case SSL_AD_UNSUPPORTED_CERTIFICATE:
      case SSL_AD_CERTIFICATE_REVOKED:
      case SSL_AD_CERTIFICATE_UNKNOWN:
         return "the peer refused this side's certificate (" + openssl + ")";
      case TLS13_AD_CERTIFICATE_REQUIRED:
         return "the peer wants a certificate from this side (" + openssl + ")";
      default: return "the peer ended the handshake (" + openssl + ")";
   }
}

}  // namespace

TlsTransport::TlsTransport(int fd, std::shared_ptr<TlsContext const> context, String8 description,
                           String8 const& peerName)
    : fd_(fd), context_(std::move(context)), description_(std::move(description)) {
   // C++ runs no destructor for an object whose constructor throws, so this guard closes the
   // descriptor and frees ssl_ on each early exit. close() copes with a half-built object, as ssl_
   // is null until it is made.
   struct CloseUnlessKept {
      TlsTransport* t;
      bool kept = false;
      ~CloseUnlessKept() {
         if (!kept) t->close();
      }
   } guard{this};
   if (!context_) throwRangeException("null ValidPtr");
   int const flags = fd_ < 0 ? -1 : ::fcntl(fd_, F_GETFL);
   if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
      throwRangeException(format("TLS transport: descriptor %d is not open", fd_));
   }
   bool const connecting = context_->side() == TlsContext::Side::connecting;
   if (connecting && peerName.empty()) {
      throwRangeException("a TLS connection must be given the name its peer's certificate is for");
   }
   ERR_clear_error();
   ssl_ = SSL_new(context_->native());
   // BIO_NOCLOSE leaves the descriptor to this class, so that close() alone closes it.
   BIO* in = ssl_ ? BIO_new_socket(fd_, BIO_NOCLOSE) : nullptr;
   out_ = in ? BIO_new(BIO_s_mem()) : nullptr;
   if (!out_) {
      // At this point ssl_ does not own the input BIO yet, so it is freed here; ssl_ itself is
      // left to the guard.
      BIO_free(in);
      throw TlsException("cannot set up TLS: " + tlsErrorText("out of memory"));
   }
   // Read straight from the socket, a record at a time; written into memory first, so that a
   // socket that takes part of a record never makes OpenSSL ask for the same write again.
   SSL_set_bio(ssl_, in, out_);
   if (connecting) {
      // An address is matched against the certificate's IP entries and a name against its host
      // names. The server name extension carries host names only, so an address is not sent in it.
      if (isAddress(peerName)) {
         X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), peerName.c_str());
      } else {
         SSL_set_tlsext_host_name(ssl_, peerName.c_str());
         SSL_set1_host(ssl_, peerName.c_str());
      }
      SSL_set_connect_state(ssl_);
   } else {
      SSL_set_accept_state(ssl_);
   }
   // The time runs from construction, not from the first handshake step. Going through
   // duration<double> keeps fractions: 0.5 becomes 500 ms.
   deadline_ = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(context_->limits().handshakeTimeout));
   guard.kept = true;
}

TlsTransport::~TlsTransport() { close(); }

std::optional<std::chrono::steady_clock::time_point> TlsTransport::deadline() const {
   // A handshake that is done, failed or closed has no deadline left to wait for.
   if (established_ || fd_ < 0 || !failure_.empty()) return std::nullopt;
   return deadline_;
}

// The stored reason makes later reads and writes report closed, and keeps close() from sending a
// close_notify. The result of sending the alert is ignored, so that the first reason is the one
// reported.
ByteTransport::Io TlsTransport::fail(String8 const& why) {
   failure_ = why;
   // The alert that tells the peer why goes out if the socket takes it now.
   sendSealed();
   Io io;
   io.closed = true;
   io.error = why;
   return io;
}

String8 TlsTransport::handshakeFailure(int sslError) {
   if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
      // Saved before another call can change it. handshake() sets errno to 0 beforehand, so 0 here
      // means the stream ended without a system error.
      int const err = errno;
      ERR_clear_error();
      if (err == 0 || err == ECONNRESET || err == EPIPE || sslError == SSL_ERROR_ZERO_RETURN) {
         return "the peer closed the connection during the TLS handshake";
      }
      return String8("the TLS handshake failed: ") + std::strerror(err);
   }
   unsigned long const e = ERR_peek_last_error();
   // The reason code is taken before tlsErrorText, which empties the queue. The verify result used
   // below is kept in ssl_ and survives that.
   int const reason = ERR_GET_REASON(e);
   String8 const openssl = tlsErrorText("unknown error");
   if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
      long const v = SSL_get_verify_result(ssl_);
      if (v == X509_V_ERR_HOSTNAME_MISMATCH || v == X509_V_ERR_IP_ADDRESS_MISMATCH) {
         return "the TLS handshake failed: the peer's certificate is not for the name connected "
                "to (" +
                String8(X509_verify_cert_error_string(v)) + ")";
      }
      return "the TLS handshake failed: the peer's certificate was refused: " +
             String8(X509_verify_cert_error_string(v));
   }
   if (reason == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE) {
      return "the TLS handshake failed: the peer showed no certificate";
   }
   // An alert number is one byte, hence the range of 256.
   if (reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
      return "the TLS handshake failed: " + alertText(reason, openssl);
   }
   if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_HTTP_REQUEST ||
       reason == SSL_R_HTTPS_PROXY_REQUEST || reason == SSL_R_PACKET_LENGTH_TOO_LONG) {
      return "the TLS handshake failed: the peer does not speak TLS (" + openssl + ")";
   }
   return "the TLS handshake failed: " + openssl;
}

ByteTransport::Io TlsTransport::handshake() {
   // Tested before any work, so a step at or after the deadline fails even if the peer's last
   // message has arrived.
   if (std::chrono::steady_clock::now() >= deadline_) {
      return fail(format("the TLS handshake did not end within %g s",
                         context_->limits().handshakeTimeout));
   }
   ERR_clear_error();
   errno = 0;
   int const r = SSL_do_handshake(ssl_);
   if (r != 1) {
      int const e = SSL_get_error(ssl_, r);
      // OpenSSL is waiting for the peer, who may in turn be waiting for what was just sealed, so
      // that is sent before returning.
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return sendSealed();
      return fail(handshakeFailure(e));
   }
   established_ = true;
   // This call gives a reference of our own, which has to be freed. The subject is stored before
   // onEstablished_ runs, so the callback can read it.
   if (X509* cert = SSL_get1_peer_certificate(ssl_)) {
      peerSubject_ = subjectOf(cert);
      X509_free(cert);
   }
   Io io = sendSealed();
   if (!io.closed && onEstablished_) onEstablished_(*this);
   return io;
}

ByteTransport::Io TlsTransport::readSome(std::span<U8> into) {
   Io io;
   if (fd_ < 0 || !failure_.empty()) {
      io.closed = true;
      io.error = failure_;
      return io;
   }
   if (!established_) {
      Io const h = handshake();
      // An unfinished handshake returns the empty io rather than h, whose bytes count handshake
      // output and not data read. A finished one goes on to read in the same call.
      if (h.closed || !established_) return h.closed ? h : io;
   }
   // Reads until the buffer is full or OpenSSL has no more. What was read stays counted when the
   // end follows: 300 bytes and then a close_notify give bytes 300 with closed set.
   while (io.bytes < into.size()) {
      ERR_clear_error();
      errno = 0;
      int const n = SSL_read(ssl_, into.data() + io.bytes,
                             static_cast<int>(std::min<std::size_t>(into.size() - io.bytes, 1 << 30)));
      if (n > 0) {
         io.bytes += static_cast<std::size_t>(n);
         continue;
      }
      int const e = SSL_get_error(ssl_, n);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
      if (e == SSL_ERROR_ZERO_RETURN) {
         io.closed = true;  // the peer's close_notify
      } else if (e == SSL_ERROR_SYSCALL) {
         int const err = errno;
         ERR_clear_error();
         io.closed = true;
         // A reset or broken connection counts as a plain close, with no error text.
         if (err != 0 && err != ECONNRESET && err != EPIPE) io.error = std::strerror(err);
      } else {
         Io const f = fail(handshakeFailure(e));
         io.closed = true;
         io.error = f.error;
      }
      break;
   }
   // Reading may have sealed answers of its own (a key update).
   if (!io.closed) {
      // The count in s is of sealed bytes sent, so only its closing and error are passed on.
      Io const s = sendSealed();
      if (s.closed) {
         io.closed = true;
         io.error = s.error;
      }
   }
   return io;
}

ByteTransport::Io TlsTransport::writeSome(std::span<U8 const> from) {
   Io io;
   if (fd_ < 0 || !failure_.empty()) {
      io.closed = true;
      io.error = failure_;
      return io;
   }
   // Older records go first, which also makes room under the limit checked below.
   Io const s = sendSealed();
   if (s.closed || !established_ || from.empty()) return s.closed ? s : io;
   // Taking nothing while staying open is how backpressure reaches the connection. With 60 KiB
   // waiting and 200 KiB offered, the next lines still take up to 64 KiB; with 64 KiB waiting,
   // none.
   if (sealed_.size() - sent_ >= sealedLimit) return io;
   int const n = static_cast<int>(std::min(from.size(), sealedLimit));
   ERR_clear_error();
   int const r = SSL_write(ssl_, from.data(), n);
   if (r <= 0) {
      int const e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return io;
      return fail(handshakeFailure(e));
   }
   // Counts the plain bytes OpenSSL took, even if their records still wait in sealed_; the caller
   // must not offer them again.
   io.bytes = static_cast<std::size_t>(r);
   Io const after = sendSealed();
   io.closed = after.closed;
   io.error = after.error;
   return io;
}

ByteTransport::Io TlsTransport::flushOwn() {
   if (fd_ < 0) {
      Io io;
      io.closed = true;
      return io;
   }
   // failure_ is not looked at here, so an alert the socket could not take at first can still go
   // out.
   return sendSealed();
}

ByteTransport::Io TlsTransport::sendSealed() {
   Io io;
   if (fd_ < 0) return io;
   char* data = nullptr;
   // The memory BIO is emptied after the copy, as its bytes would otherwise be appended again on
   // the next call.
   long const pending = BIO_get_mem_data(out_, &data);
   if (pending > 0) {
      sealed_.append(data, static_cast<std::size_t>(pending));
      (void)BIO_reset(out_);
   }
   while (sent_ < sealed_.size()) {
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
      // which by default ends the process; this way it is an EPIPE.
      ssize_t const n = ::send(fd_, sealed_.data() + sent_, sealed_.size() - sent_, MSG_NOSIGNAL);
      if (n > 0) {
         sent_ += static_cast<std::size_t>(n);
         io.bytes += static_cast<std::size_t>(n);
         continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The socket is full; the rest stays in sealed_ from sent_ on, for the next call.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      io.closed = true;
      if (n < 0 && errno != ECONNRESET && errno != EPIPE) io.error = std::strerror(errno);
      return io;
   }
   // Erasing the front moves all that remains, so it waits until more than 64 KiB have gone. Of
   // 200 KiB, 30 sent stay in place; at 70 sent, the other 130 move to the front.
   if (sent_ == sealed_.size()) {
      sealed_.clear();
      sent_ = 0;
   } else if (sent_ > sealedLimit) {
      sealed_.erase(0, sent_);
      sent_ = 0;
   }
   return io;
}

void TlsTransport::close() {
   // May run more than once: the second time ssl_ is null and fd_ is -1. The session ends before
   // the descriptor closes, because the close_notify needs both.
   if (ssl_) {
      // OpenSSL does not allow SSL_shutdown after a fatal error, and before the handshake is done
      // there is no session to end.
      if (fd_ >= 0 && established_ && failure_.empty()) {
         // A close_notify, so that the peer tells a close from a cut; sent if the socket takes it.
         ERR_clear_error();
         SSL_shutdown(ssl_);
         sendSealed();
      }
      // Frees both BIOs as well, so out_ must not be used after this.
      SSL_free(ssl_);
      ssl_ = nullptr;
      out_ = nullptr;
   }
   // Leftover errors would otherwise be seen by the next connection on this thread.
   ERR_clear_error();
   if (fd_ >= 0) ::close(fd_);
   fd_ = -1;
}

}  // namespace Zel

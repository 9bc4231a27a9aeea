// Zel::TlsTransport: a connected TCP socket carrying TLS 1.3, as the byte transport of a streaming
// connection, so that the connection, its demuxer and the loop work over it as over a Unix socket.
//
// Nothing blocks: the handshake advances as the socket becomes readable (the connecting side sends
// its first message on its first step), and the connection's bytes are held until it is done
// (holdsWrites). A handshake must end within the context's handshakeTimeout (deadline(), which
// the loop steps on), and what a peer can make it hold meanwhile is the certificate chain bound and
// one record; so a peer that stalls or floods a handshake costs a bounded time and buffer. Records
// are encrypted into a buffer of this transport's own and sent from there; the connection's writes
// are taken only while that buffer is below a bound, which keeps backpressure where it was. A
// handshake that fails closes the connection with a reason that says what went wrong (the peer's
// certificate refused and why, this side's certificate refused by the peer, a peer that does not
// speak TLS), and tells the peer too, by its alert.
// The rule: as every transport, it belongs to its connection's thread. The peer's subject is known
// once established(); onEstablished is told then, before any byte of the peer's is read.
#pragma once

#include <Zel/ByteTransport.h>
#include <Zel/String8.h>
#include <ZelTls/TlsContext.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct ssl_st;
struct bio_st;

namespace Zel {

class TlsTransport : public ByteTransport {
public:
   // Takes over `fd`, a connected TCP socket, and closes it when it goes (also when this throws).
   // On the connecting side `peerName`, a host name or an IP address, is what the peer's
   // certificate must be for.
   TlsTransport(int fd, std::shared_ptr<TlsContext const> context, String8 description,
                String8 const& peerName = String8());
   ~TlsTransport() override;

   Io readSome(std::span<U8> into) override;
   Io writeSome(std::span<U8 const> from) override;
   int fd() const override { return fd_; }
   void close() override;
   String8 description() const override { return description_; }
   bool hasOwnOutput() const override { return fd_ >= 0 && sent_ < sealed_.size(); }
   Io flushOwn() override;
   bool holdsWrites() const override { return !established_; }
   std::optional<std::chrono::steady_clock::time_point> deadline() const override;

   bool established() const { return established_; }
   // The subject of the peer's certificate, in RFC 2253 form ("CN=collector,O=Example"); empty
   // until established.
   String8 const& peerSubject() const { return peerSubject_; }
   void onEstablishedIs(std::function<void(TlsTransport&)> f) { onEstablished_ = std::move(f); }

   // The most sealed bytes held for the socket before writes of the connection are refused.
   static constexpr std::size_t sealedLimit = 64 * 1024;

private:
   Io handshake();
   Io fail(String8 const& why);
   // Moves what OpenSSL sealed into sealed_ and sends what the socket takes of it.
   Io sendSealed();
   String8 handshakeFailure(int sslError);

   int fd_;
   std::shared_ptr<TlsContext const> context_;
   String8 description_;
   ssl_st* ssl_ = nullptr;
   bio_st* out_ = nullptr;  // owned by ssl_
   std::string sealed_;
   std::size_t sent_ = 0;
   bool established_ = false;
   String8 failure_;
   String8 peerSubject_;
   std::chrono::steady_clock::time_point deadline_;
   std::function<void(TlsTransport&)> onEstablished_;
};

}  // namespace Zel

#include <Zel/Exception.h>
#include <Zel/NboAttrLogIn.h>
#include <Zel/NboAttrLogOut.h>
#include <Zel/StreamConnection.h>

#include "stream/PeerNameQuota.h"

#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zel {

Ptr<StreamConnection> StreamConnection::connectionIs(std::unique_ptr<ByteTransport> transport,
                                                     NboAttrLog::Demuxer::Role role,
                                                     Options const& options) {
   if (!transport) throwRangeException("null ValidPtr");
   // A message longer than the headroom can never be written: one the runtime must send (an
   // announcement) would be lost for good.
   if (options.outHeadroom < NboAttrLog::Demuxer::largestMessage + 4) {
      throwRangeException(format(
          "a send headroom of %zu bytes cannot hold the largest message (%zu bytes and its length)",
          options.outHeadroom, NboAttrLog::Demuxer::largestMessage));
   }
   return Ptr<StreamConnection>(new StreamConnection(std::move(transport), role, options));
}

StreamConnection::StreamConnection(std::unique_ptr<ByteTransport> transport,
                                   NboAttrLog::Demuxer::Role role, Options const& options)
    : ByteConnection(NboAttrLog::Out::outIs(options.outCapacity, options.outHeadroom),
                     NboAttrLog::In::inIs(options.inCapacity)),
      transport_(std::move(transport)),
      name_(options.name.empty() ? transport_->description() : options.name),
      steadyWindow_(std::min(options.steadyWindow, options.outCapacity)),
      steadySocketBuffer_(options.steadySocketBuffer) {
   rawIn()->newNameQuotaIs(options.newNameQuota);
   // A peer process's connections share one budget of new names (its first connection's).
   if (auto shared = peerNameQuota(transport_->fd(), options.newNameQuota)) {
      rawIn()->newNameQuotaShareIs(std::move(shared));
   }
   demuxer_ = Ptr<NboAttrLog::Demuxer>(new NboAttrLog::Demuxer(this, role, options.demuxer));
   zelDemuxerIs(demuxer_.ptr());
   rawOut()->preambleIs();
   demuxer_->offerIs();
}

StreamConnection::~StreamConnection() {
   if (demuxer_) demuxer_->close();
   zelDemuxerIs(nullptr);
   demuxer_ = nullptr;
}

std::pair<Ptr<StreamConnection>, Ptr<StreamConnection>> StreamConnection::memoryPairIs(
    Options const& a, Options const& b, std::size_t transportCapacity) {
   auto [ta, tb] = MemoryTransport::pairIs(transportCapacity);
   return {connectionIs(std::move(ta), NboAttrLog::Demuxer::roleConnecting, a),
           connectionIs(std::move(tb), NboAttrLog::Demuxer::roleAccepting, b)};
}

std::pair<Ptr<StreamConnection>, Ptr<StreamConnection>> StreamConnection::socketPairIs(
    Options const& a, Options const& b) {
   int fds[2];
   if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      throwRangeException(String8("socketpair: ") + std::strerror(errno));
   }
   return {connectionIs(std::make_unique<SocketTransport>(fds[0], "socketpair"),
                        NboAttrLog::Demuxer::roleConnecting, a),
           connectionIs(std::make_unique<SocketTransport>(fds[1], "socketpair"),
                        NboAttrLog::Demuxer::roleAccepting, b)};
}

void StreamConnection::close(String8 const& reason) {
   if (!open_) return;
   open_ = false;
   closeReason_ = reason;
   // What the output holds goes first, as far as the transport takes it now: a notice that says
   // why this side closes, among others.
   for (std::span<U8 const> bytes = rawOut()->flushableBytes(); !bytes.empty();) {
      ByteTransport::Io io = transport_->writeSome(bytes);
      if (io.closed || io.bytes == 0) break;
      rawOut()->consume(io.bytes);
      bytes = rawOut()->flushableBytes();
   }
   transport_->close();
   Ptr<StreamConnection> self(this);
   demuxer_->close();
   zelWorkIs();  // the loop that drives it lets it go
   if (auto f = std::move(onClosed_)) f(*this);
}

bool StreamConnection::receive() {
   if (!open_) return false;
   bool const wasInSync = inSync();
   bool const progress = receiveSome();
   if (!wasInSync && inSync() && onInSync_) {
      Ptr<StreamConnection> self(this);  // the callback may let the connection go
      auto f = onInSync_;
      f(*this);
   }
   return progress;
}

bool StreamConnection::receiveSome() {
   NboAttrLog::In* in = rawIn();
   bool progress = false;
   try {
      Expect expect(Exception::anyId);
      for (;;) {
         std::span<U8> room = in->writableSpan();
         if (room.empty()) {
            // Full: make room by handling what is complete; a frame that can never fit throws.
            if (!demuxer_->dispatchMessages()) break;
            progress = true;
            continue;
         }
         ByteTransport::Io io = transport_->readSome(room);
         if (io.bytes) {
            in->commit(io.bytes);
            progress = true;
         }
         if (io.closed) {
            demuxer_->dispatchMessages();
            close(io.error.empty() ? peerClosed() : "the connection failed: " + io.error);
            return true;
         }
         if (io.bytes < room.size()) break;
      }
      progress = demuxer_->dispatchMessages() || progress;
      // All the transport had is read: what a burst made the ring take goes back.
      in->trim();
   } catch (Exception const& e) {
      close(e.message());
      return true;
   }
   return progress;
}

bool StreamConnection::flush() {
   if (!open_) return false;
   NboAttrLog::Out* out = rawOut();
   bool progress = false;
   if (transport_->hasOwnOutput()) {
      ByteTransport::Io io = transport_->flushOwn();
      progress = io.bytes > 0;
      if (io.closed) {
         close(io.error.empty() ? peerClosed() : "the connection failed: " + io.error);
         return true;
      }
   }
   for (;;) {
      std::span<U8 const> bytes = out->flushableBytes();
      if (bytes.empty()) break;
      ByteTransport::Io io = transport_->writeSome(bytes);
      if (io.bytes) {
         out->consume(io.bytes);
         progress = true;
      }
      if (io.closed) {
         close(io.error.empty() ? peerClosed() : "the connection failed: " + io.error);
         return true;
      }
      if (io.bytes < bytes.size()) break;
   }
   return progress;
}

String8 StreamConnection::peerClosed() const {
   String8 const& why = demuxer_->peerCloseReason();
   return why.empty() ? String8("the peer closed the connection")
                      : "the peer closed the connection: it refused " + why;
}

bool StreamConnection::runFlowOuts() { return open_ && demuxer_->runFlowOuts(); }

bool StreamConnection::step() {
   bool progress = receive();
   progress = runFlowOuts() || progress;
   progress = flush() || progress;
   // The flush made room: flow-outs may fill it again.
   if (open_ && rawOut()->hasSufficientBuffer() && demuxer_->hasRunnableFlowOuts()) {
      progress = runFlowOuts() || progress;
      progress = flush() || progress;
   }
   if (open_) steadyIs(demuxer_->serves() && !demuxer_->owesSync());
   return progress;
}

bool StreamConnection::inSync() const {
   return open_ && demuxer_->state() == NboAttrLog::Demuxer::stateInSync;
}

bool StreamConnection::owesPeer() const {
   // A transport that seals what it sends (TLS) may still hold bytes the buffer has let go.
   return open_ && (rawOut()->bufferedBytes() != 0 || transport_->hasOwnOutput() ||
                    demuxer_->owesPeer());
}

void StreamConnection::steadyIs(bool steady) {
   if (steady == steady_) return;
   steady_ = steady;
   NboAttrLog::Out* out = rawOut();
   if (steadyWindow_) out->windowIs(steady ? steadyWindow_ : out->capacity());
   int const fd = transport_->fd();
   if (steadySocketBuffer_ <= 0 || fd < 0) return;
   if (!socketBuffer_) {
      int size = 0;
      socklen_t length = sizeof size;
      // The kernel reports twice what was asked for (its bookkeeping on top).
      if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size <= 1) return;
      socketBuffer_ = size / 2;
   }
   // A socket that refuses keeps its buffer; the window alone bounds what waits here.
   int const size = steady ? steadySocketBuffer_ : socketBuffer_;
   (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

bool StreamConnection::wantsWrite() const {
   if (!open_) return false;
   if (transport_->hasOwnOutput()) return true;
   return !transport_->holdsWrites() && !rawOut()->flushableBytes().empty();
}

bool StreamConnection::hasWork() const {
   return open_ && rawOut()->hasSufficientBuffer() && demuxer_->hasRunnableFlowOuts();
}

}  // namespace Zel

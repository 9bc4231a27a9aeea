/*
 * Moves bytes without blocking, over a socket or between two in-memory ends that share a pair of
 * queues. Both kinds answer with an Io: no bytes and closed unset means nothing could move now,
 * closed means the stream has ended, and error is filled only when a socket ended for a reason
 * other than the peer going away. Writes may take only part of what they are given, so the caller
 * keeps the rest and tries again.
 */
#include <Zel/ByteTransport.h>
#include <Zel/Exception.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

namespace Zel {

ByteTransport::~ByteTransport() = default;

namespace {

// A peer that closed with bytes of ours unread resets the connection: it closed all the same.
void closedBy(ByteTransport::Io& io, int err) {
   io.closed = true;
   if (err != ECONNRESET && err != EPIPE) io.error = std::strerror(err);
}

}  // namespace

// The loops below rely on O_NONBLOCK to get EAGAIN instead of waiting, so it is set here whatever
// state the descriptor came in. A negative descriptor is refused without asking the system.
SocketTransport::SocketTransport(int fd, String8 description)
    : fd_(fd), description_(std::move(description)) {
   int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
   if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      throwRangeException(format("socket transport: descriptor %d is not open", fd));
   }
}

SocketTransport::~SocketTransport() { close(); }

ByteTransport::Io SocketTransport::readSome(std::span<U8> into) {
   Io io;
   if (fd_ < 0) {
      io.closed = true;
      return io;
   }
   // Must return before recv, which gives 0 for an empty buffer and would look like the peer's
   // close.
   if (into.empty()) return io;
   for (;;) {
      ssize_t n = ::recv(fd_, into.data(), into.size(), 0);
      if (n > 0) {
         io.bytes = static_cast<std::size_t>(n);
      } else if (n == 0) {
         // Zero bytes for a non-empty buffer is the orderly end of the stream.
         io.closed = true;
      } else if (errno == EINTR) {
         continue;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
         closedBy(io, errno);
      }
      return io;
   }
}

ByteTransport::Io SocketTransport::writeSome(std::span<U8 const> from) {
   Io io;
   if (fd_ < 0) {
      io.closed = true;
      return io;
   }
   if (from.empty()) return io;
   for (;;) {
      // No SIGPIPE for a peer that has gone: the write reports it instead.
      ssize_t n = ::send(fd_, from.data(), from.size(), MSG_NOSIGNAL);
      if (n >= 0) {
         io.bytes = static_cast<std::size_t>(n);
      } else if (errno == EINTR) {
         continue;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
         closedBy(io, errno);
      }
      return io;
   }
}

// Can be repeated; setting fd_ to -1 makes later reads and writes report closed and keeps a reused
// descriptor number from being closed by mistake.
void SocketTransport::close() {
   if (fd_ >= 0) ::close(fd_);
   fd_ = -1;
}

// The state both ends share, under one mutex. An end reads from toSide[side] and writes to
// toSide[1 - side]. closed, paused and chunk are indexed by the end that set them; capacity bounds
// each queue separately.
struct MemoryTransport::Shared {
   explicit Shared(std::size_t c) : capacity(c) {}
   mutable std::mutex mutex;
   std::size_t capacity;
   std::deque<U8> toSide[2];  // bytes travelling to side 0 and to side 1
   bool closed[2] = {false, false};
   bool paused[2] = {false, false};
   std::size_t chunk[2] = {0, 0};
};

std::pair<std::unique_ptr<MemoryTransport>, std::unique_ptr<MemoryTransport>>
MemoryTransport::pairIs(std::size_t capacity) {
   // With no capacity there would never be room for a byte, and writes would make no progress.
   if (capacity == 0) throwRangeException("memory transport: the capacity must not be 0");
   auto shared = std::make_shared<Shared>(capacity);
   return {std::unique_ptr<MemoryTransport>(new MemoryTransport(shared, 0)),
           std::unique_ptr<MemoryTransport>(new MemoryTransport(shared, 1))};
}

MemoryTransport::MemoryTransport(std::shared_ptr<Shared> shared, int side)
    : shared_(std::move(shared)), side_(side) {}

MemoryTransport::~MemoryTransport() { close(); }

namespace {

// A chunk of 0 means no cap: 10 bytes with chunk 4 give 4, with chunk 0 all 10.
std::size_t capped(std::size_t n, std::size_t chunk) { return chunk ? std::min(n, chunk) : n; }

}  // namespace

ByteTransport::Io MemoryTransport::readSome(std::span<U8> into) {
   std::lock_guard lock(shared_->mutex);
   Io io;
   auto& q = shared_->toSide[side_];
   if (shared_->closed[side_]) {
      io.closed = true;
      return io;
   }
   if (shared_->paused[side_]) return io;
   // The least of buffer, queue and chunk: room for 10, 6 queued and a chunk of 4 moves 4 and
   // leaves 2.
   std::size_t n = capped(std::min(into.size(), q.size()), shared_->chunk[side_]);
   std::copy_n(q.begin(), n, into.begin());
   q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
   io.bytes = n;
   // Bytes written before the peer closed are still handed out; the close shows on a read that
   // moves nothing.
   if (n == 0 && shared_->closed[1 - side_]) io.closed = true;
   return io;
}

ByteTransport::Io MemoryTransport::writeSome(std::span<U8 const> from) {
   std::lock_guard lock(shared_->mutex);
   Io io;
   // Unlike a read, a write ends as soon as either end has closed, since nobody would take the
   // bytes.
   if (shared_->closed[side_] || shared_->closed[1 - side_]) {
      io.closed = true;
      return io;
   }
   auto& q = shared_->toSide[1 - side_];
   // Cannot wrap below zero, as no write adds more than the room left. With capacity 8 and 6
   // queued, a write of 5 takes 2.
   std::size_t room = shared_->capacity - q.size();
   std::size_t n = capped(std::min(from.size(), room), shared_->chunk[side_]);
   q.insert(q.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
   io.bytes = n;
   return io;
}

bool MemoryTransport::readable() const {
   std::lock_guard lock(shared_->mutex);
   // A close at either end counts as readable, even while this end is paused.
   if (shared_->closed[side_] || shared_->closed[1 - side_]) return true;
   return !shared_->paused[side_] && !shared_->toSide[side_].empty();
}

bool MemoryTransport::writable() const {
   std::lock_guard lock(shared_->mutex);
   return shared_->toSide[1 - side_].size() < shared_->capacity;
}

// Only marks this end closed; what it already wrote stays queued for the other to read.
void MemoryTransport::close() {
   std::lock_guard lock(shared_->mutex);
   shared_->closed[side_] = true;
}

// Pausing stops only this end's reads; the peer can go on writing until the queue is full.
void MemoryTransport::pausedIs(bool b) {
   std::lock_guard lock(shared_->mutex);
   shared_->paused[side_] = b;
}

// Caps each read and each write of this end, which lets a caller force partial transfers.
void MemoryTransport::chunkIs(std::size_t n) {
   std::lock_guard lock(shared_->mutex);
   shared_->chunk[side_] = n;
}

// Counts bytes waiting for this end to read, paused or not.
std::size_t MemoryTransport::pendingBytes() const {
   std::lock_guard lock(shared_->mutex);
   return shared_->toSide[side_].size();
}

}  // namespace Zel

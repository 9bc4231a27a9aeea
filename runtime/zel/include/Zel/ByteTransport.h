// Zel::ByteTransport: the byte pipe under a streaming connection, read and written without ever
// blocking.
//
// Two kinds here: a socket (a connected Unix-domain, socketpair or TCP descriptor, made
// non-blocking) and an in-memory pair for tests, whose two ends are joined by bounded byte queues;
// the TLS transport (libzeltls, TlsTransport.h) is a third. The connection code is the same over
// all of them. A transport that speaks a protocol of its own under the connection's bytes (a
// handshake, records) may have bytes of its own to send, may hold the connection's writes back
// until it is ready, and may have a deadline by which it must be stepped even if its descriptor
// stays quiet; the connection and the loop ask it. An in-memory end can be paused (its reader takes nothing, as a stopped
// process would) and can cap what one read or write moves, to play a slow or tiny-buffered peer.
// The rule: a transport belongs to one thread, its connection's loop; only the in-memory pair's
// shared queues may be used from the two ends' threads, and they lock.
#pragma once

#include <Zel/String8.h>
#include <Zel/Types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace Zel {

class ByteTransport {
public:
   // What one read or write did: `bytes` moved; `closed` once the peer has gone (or on an error,
   // which `error` then describes).
   struct Io {
      std::size_t bytes = 0;
      bool closed = false;
      String8 error;
   };

   virtual ~ByteTransport();
   virtual Io readSome(std::span<U8> into) = 0;
   virtual Io writeSome(std::span<U8 const> from) = 0;
   // The descriptor to wait on, or -1 for a transport that the loop polls every round.
   virtual int fd() const { return -1; }
   // For polled transports: whether a read would move bytes or report the close.
   virtual bool readable() const { return false; }
   // For polled transports: whether a write would move bytes.
   virtual bool writable() const { return false; }
   virtual void close() = 0;
   virtual String8 description() const = 0;

   // Whether the transport holds bytes of its own to send (a handshake message, the rest of a
   // record), which flushOwn() writes on: the loop waits for writability for them too.
   virtual bool hasOwnOutput() const { return false; }
   virtual Io flushOwn() { return {}; }
   // Whether a write would take nothing however writable the descriptor is (a handshake is not
   // done): the loop does not wait for writability for the connection's bytes meanwhile.
   virtual bool holdsWrites() const { return false; }
   // When the transport must be stepped even if nothing happens on its descriptor: a read then
   // tells it the time is up. None unless it waits for something bounded in time.
   virtual std::optional<std::chrono::steady_clock::time_point> deadline() const { return {}; }
};

// A connected stream socket; the transport owns the descriptor and closes it.
class SocketTransport : public ByteTransport {
public:
   // Makes `fd` non-blocking; a RangeException if it is not an open descriptor.
   explicit SocketTransport(int fd, String8 description = "socket");
   ~SocketTransport() override;
   Io readSome(std::span<U8> into) override;
   Io writeSome(std::span<U8 const> from) override;
   int fd() const override { return fd_; }
   void close() override;
   String8 description() const override { return description_; }

private:
   int fd_;
   String8 description_;
};

// One end of an in-memory pair.
class MemoryTransport : public ByteTransport {
public:
   // Two joined ends; each direction holds at most `capacity` bytes in flight.
   static std::pair<std::unique_ptr<MemoryTransport>, std::unique_ptr<MemoryTransport>> pairIs(
       std::size_t capacity = 256 * 1024);
   ~MemoryTransport() override;

   Io readSome(std::span<U8> into) override;
   Io writeSome(std::span<U8 const> from) override;
   bool readable() const override;
   bool writable() const override;
   void close() override;
   String8 description() const override { return "memory"; }

   // A paused end reads nothing, as a stopped reader would.
   void pausedIs(bool b);
   // At most n bytes per read and per write (0: no cap).
   void chunkIs(std::size_t n);
   // Bytes written by the other end and not read yet.
   std::size_t pendingBytes() const;

private:
   struct Shared;
   MemoryTransport(std::shared_ptr<Shared> shared, int side);
   std::shared_ptr<Shared> shared_;
   int side_;
};

}  // namespace Zel

// Zel::Connection::Out: the bounded send buffer under every attribute-log output.
//
// Encoders append bytes; an event loop later hands flushableBytes() to a non-blocking write and
// calls consume() with what the write took. Two sizes bound the buffer: its capacity, the level
// at which hasSufficientBuffer() turns false, and a headroom above it for the message being
// written when that happens. Their sum is a hard limit: a write that would take the buffered
// bytes past it throws SendBufferFullException and writes nothing, so a peer that stops reading
// cannot make the process hold more. The rule for callers: ask hasSufficientBuffer() before
// starting a message (stream adapters must); a message is never longer than the headroom, so a
// writer that asked first never meets the hard limit. Bytes of a message that is still being
// written are held back from flushableBytes(), since its length prefix is only known when the
// message closes.
//
// When the buffered bytes fall below the low-water mark after having reached it, consume()
// calls the drained hook: the event loop's cue to resume the writers it held back.
//
// The limits bound the buffer, they are not what it takes: its memory grows with what it holds
// and is given back once everything has been sent, so an idle output costs nothing. Bytes
// written to an output that held none tell its connection's work listener (Connection.h).
#pragma once

#include <Zel/Connection.h>
#include <Zel/Exception.h>
#include <Zel/Types.h>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace Zel {

// A write refused because it would take a send buffer past its hard limit. Nothing was written;
// the same write can succeed once the buffer has drained.
class SendBufferFullException : public RangeException {
public:
   explicit SendBufferFullException(String8 message) : RangeException(std::move(message)) {}
};

class Connection::Out : public PtrInterface {
public:
   // Every payload opens with tokenBegin and closes with tokenEnd; no other value is sent.
   enum TransactToken : U8 { tokenBegin = 1, tokenEnd = 3 };

   std::size_t capacity() const { return capacity_; }
   std::size_t headroom() const { return headroom_; }
   // No write ever takes bufferedBytes() past this.
   std::size_t hardLimit() const { return capacity_ + headroom_; }
   // Bytes written and not yet consumed, including a message still being written.
   std::size_t bufferedBytes() const { return buf_.size() - head_; }
   bool hasSufficientBuffer() const { return bufferedBytes() < window_; }

   // The level at which hasSufficientBuffer() turns false: the capacity unless narrowed, so that
   // writers who ask first hold less in flight. The hard limit stays capacity plus headroom, and
   // bytes buffered past a narrowed window stay until they are sent. 0 or more than the capacity
   // is refused with a RangeException.
   std::size_t window() const { return window_; }
   void windowIs(std::size_t n);

   // The bytes a flush may send now, oldest first.
   std::span<U8 const> flushableBytes() const;
   // Drops the first n flushable bytes (they have been sent). More than flushableBytes() holds
   // is refused with a RangeException and changes nothing.
   void consume(std::size_t n);

   // window() / 2 unless set; 0 turns the hook off.
   std::size_t lowWaterMark() const { return lowWaterMark_; }
   void lowWaterMarkIs(std::size_t n);
   // Called from consume(), after the bytes are dropped; it may write to this output.
   void drainedHookIs(std::function<void()> hook) { drainedHook_ = std::move(hook); }

   // The memory the buffer takes now: 0 once everything has been sent.
   std::size_t memoryBytes() const { return buf_.capacity(); }

   // Every byte ever appended (aborted messages excepted): a writer's progress counter.
   U64 writtenBytes() const { return endOffset(); }

   // The connection this output belongs to, or null.
   Connection* connection() const { return connection_; }

protected:
   Out(std::size_t capacity, std::size_t headroom);
   ~Out() override;

   // Offsets count every byte ever appended, so they stay valid across consume().
   using Offset = U64;
   Offset endOffset() const { return base_ + buf_.size(); }

   // Throws SendBufferFullException unless n more bytes fit under the hard limit.
   void checkBufferRoomFor(std::size_t n) const {
      if (n > hardLimit() - bufferedBytes()) [[unlikely]]
         throwSendBufferFull(n);
   }
   // Both check the hard limit first and append nothing when it would be crossed.
   void append(void const* bytes, std::size_t n);
   void append(U8 byte) {
      checkBufferRoomFor(1);
      if (buf_.size() == buf_.capacity()) makeRoomFor(1);
      if (buf_.size() == head_) [[unlikely]]
         tellWork();
      buf_.push_back(byte);
      noteLevel();
   }
   // Rewrites bytes already appended and not yet consumed (a length prefix).
   void patch(Offset at, void const* bytes, std::size_t n);
   // Drops the bytes from `at` on; they must not have been flushable (a message being written).
   void truncate(Offset at);
   // Bytes from `at` on are not flushable until holdDel().
   void holdIs(Offset at);
   void holdDel() { held_ = false; }

private:
   friend class Connection;
   Connection* connection_ = nullptr;
   [[noreturn]] void throwSendBufferFull(std::size_t n) const;
   void tellWork();
   // Makes the vector hold n more bytes without growing past twice the hard limit.
   void makeRoomFor(std::size_t n);
   // What the buffer takes at least once it holds anything.
   static constexpr std::size_t smallestBuffer = 1024;
   void compact();
   void noteLevel() {
      if (lowWaterMark_ > 0 && bufferedBytes() >= lowWaterMark_) reachedLowWaterMark_ = true;
   }

   std::vector<U8> buf_;
   std::size_t head_ = 0;  // index of the first byte not yet consumed
   Offset base_ = 0;       // offset of buf_[0]
   Offset holdFrom_ = 0;
   bool held_ = false;
   std::size_t capacity_;
   std::size_t headroom_;
   std::size_t window_;
   std::size_t lowWaterMark_;
   bool lowWaterMarkSet_ = false;
   bool reachedLowWaterMark_ = false;
   std::function<void()> drainedHook_;
};

}  // namespace Zel

// Zel::Connection::Out: the bounded send buffer under every attribute-log output.
//
// Encoders append bytes; an event loop later hands flushableBytes() to a non-blocking write and
// calls consume() with what the write took. An append never fails for lack of room: the buffer
// grows past its capacity instead, and hasSufficientBuffer() turns false. That answer is the
// backpressure signal, and callers that can wait (stream adapters) must ask it before writing.
// Bytes of a message that is still being written are held back from flushableBytes(), since
// its length prefix is only known when the message closes.
#pragma once

#include <Zel/Connection.h>
#include <Zel/Types.h>

#include <cstddef>
#include <span>
#include <vector>

namespace Zel {

class Connection::Out : public PtrInterface {
public:
   // Every payload opens with tokenBegin and closes with tokenEnd; no other value is sent.
   enum TransactToken : U8 { tokenBegin = 1, tokenEnd = 3 };

   std::size_t capacity() const { return capacity_; }
   // Bytes written and not yet consumed, including a message still being written.
   std::size_t bufferedBytes() const { return buf_.size() - head_; }
   bool hasSufficientBuffer() const { return bufferedBytes() < capacity_; }

   // The bytes a flush may send now, oldest first.
   std::span<U8 const> flushableBytes() const;
   // Drops the first n flushable bytes (they have been sent). More than flushableBytes() holds
   // is refused with a RangeException and changes nothing.
   void consume(std::size_t n);

   // Every byte ever appended (aborted messages excepted): a writer's progress counter.
   U64 writtenBytes() const { return endOffset(); }

   // The connection this output belongs to, or null.
   Connection* connection() const { return connection_; }

protected:
   explicit Out(std::size_t capacity);
   ~Out() override;

   // Offsets count every byte ever appended, so they stay valid across consume().
   using Offset = U64;
   Offset endOffset() const { return base_ + buf_.size(); }

   void append(void const* bytes, std::size_t n);
   void append(U8 byte) { buf_.push_back(byte); }
   // Rewrites bytes already appended and not yet consumed (a length prefix).
   void patch(Offset at, void const* bytes, std::size_t n);
   // Bytes from `at` on are not flushable until holdDel().
   void holdIs(Offset at);
   void holdDel() { held_ = false; }

private:
   friend class Connection;
   Connection* connection_ = nullptr;
   std::vector<U8> buf_;
   std::size_t head_ = 0;  // index of the first byte not yet consumed
   Offset base_ = 0;       // offset of buf_[0]
   Offset holdFrom_ = 0;
   bool held_ = false;
   std::size_t capacity_;
};

}  // namespace Zel

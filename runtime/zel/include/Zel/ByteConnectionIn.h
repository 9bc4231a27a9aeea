// Zel::ByteConnection::In: the circular receive buffer under every attribute-log input, and the
// readers of its plain numbers and strings.
//
// A demuxer feeds received bytes in at the tail (bytesIs(), or writableSpan() and commit() to
// let a read from a socket land in place); the derived input opens a window over one message,
// and the readers consume from that window. The rule for callers: a reader never reads outside
// the open window. A value that the window cannot hold whole, or that is malformed, throws a
// Zel::RangeException and leaves the read position where it was, so no partial value is ever
// consumed. A reader of a composite value keeps that rule by holding a ReadScope over its
// pieces. Positions are absolute offsets in the byte stream (they never wrap), which lets a
// caller save one, read ahead, and put it back, or rewrite bytes of a message in place.
//
// The capacity bounds what the input holds (and so the largest message), but the ring starts
// small and grows toward it only while a burst needs the room; trim() gives the room back once
// the burst has been read, so an idle input holds next to nothing.
//
// An input also carries the budget of names new to the process that values read from it may
// intern (interface names): a peer cannot fill a process-wide table of names through it. The
// inputs of every connection from one peer process may share one budget.
#pragma once

#include <Zel/BigEndian.h>
#include <Zel/Connection.h>
#include <Zel/Exception.h>
#include <Zel/String8.h>
#include <Zel/Types.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace Zel {

class ByteConnection::In : public PtrInterface {
public:
   using Position = U64;
   class ReadScope;

   static constexpr U32 defaultNewNameQuota = 4096;

   std::size_t capacity() const { return capacity_; }
   // The connection this input belongs to, or null.
   Connection* connection() const { return connection_; }
   // Bytes received and not yet released, the open message included.
   std::size_t bufferedBytes() const { return static_cast<std::size_t>(tail_ - head_); }
   std::size_t freeBytes() const { return capacity_ - bufferedBytes(); }

   // Appends received bytes. More than freeBytes() is refused with a RangeException and
   // changes nothing: the caller must read no more from its socket until messages are done.
   void bytesIs(void const* bytes, std::size_t n);
   // The contiguous free space at the tail (it may be shorter than freeBytes() at the wrap, or
   // while the ring has not grown to the capacity); commit(n) then appends the n bytes written
   // there. A ring that is full grows here, so the span is empty only when freeBytes() is 0.
   std::span<U8> writableSpan();
   void commit(std::size_t n);

   // The ring a burst made grow shrinks back, or goes altogether when nothing is held; the
   // reader calls it once it has read all its transport had. Positions stay valid; spans from
   // writableSpan() do not.
   void trim();
   // The bytes the ring takes now (0 while nothing is held and it was trimmed), and what it
   // starts with.
   std::size_t ringBytes() const { return ring_ ? ringMask_ + 1 : 0; }
   static constexpr std::size_t initialRingBytes = 4096;

   // Readers of the open window; each throws a RangeException, consuming nothing, when the
   // value does not fit in what is left of the window or is malformed.
   U8 nextU8();
   U16 nextU16() { return takeNumber<U16>("a u16"); }
   U32 nextU32() { return takeNumber<U32>("a u32"); }
   U64 nextU64() { return takeNumber<U64>("a u64"); }
   int nextint() { return static_cast<std::int32_t>(takeNumber<U32>("an int")); }
   bool nextbool();       // one byte, 0 or 1
   String8 nextString();  // u32 length, then the bytes
   void nextBytes(void* dst, std::size_t n);

   Position readPosition() const { return readPos_; }
   // Moves the read position within the open window [windowBegin(), windowEnd()].
   void readPositionIs(Position p);
   std::size_t unreadBytes() const { return static_cast<std::size_t>(windowEnd_ - readPos_); }
   // Rewrites n received bytes starting at `at`, continuing at the start of the buffer when the
   // range runs past its end. The range must lie within the bytes still held.
   void overwrite(Position at, void const* bytes, std::size_t n);

   // How many more names new to the process the values read from this input may intern. A
   // reader that interns a new name lowers it, and refuses the value once it is spent.
   U32 newNameQuota() const { return newNameQuota_->load(std::memory_order_relaxed); }
   void newNameQuotaIs(U32 n) { newNameQuota_->store(n, std::memory_order_relaxed); }
   // Makes this input draw on `quota`, the budget it shares with other inputs (of any thread);
   // whoever spends it does so through zelNewNameQuota() under one lock, the name table's.
   void newNameQuotaShareIs(std::shared_ptr<std::atomic<U32>> quota) {
      newNameQuota_ = std::move(quota);
   }
   std::atomic<U32>& zelNewNameQuota() { return *newNameQuota_; }

protected:
   explicit In(std::size_t capacity);
   ~In() override;

   Position head() const { return head_; }
   Position tail() const { return tail_; }
   bool hasWindow() const { return hasWindow_; }
   Position windowBegin() const { return windowBegin_; }
   Position windowEnd() const { return windowEnd_; }

   // Copies held bytes [at, at + n) out of the ring; the caller has checked the range.
   void copyOut(Position at, void* dst, std::size_t n) const;
   U8 byteAt(Position at) const { return ring_[static_cast<std::size_t>(at) & ringMask_]; }
   // Where held bytes [at, at + n) lie in the ring when they do not straddle its end, else null.
   U8 const* contiguous(Position at, std::size_t n) const {
      std::size_t const i = static_cast<std::size_t>(at) & ringMask_;
      return i + n <= ringMask_ + 1 ? ring_.get() + i : nullptr;
   }

   // Opens the readable window [begin, end) with the read position at begin.
   void windowIs(Position begin, Position end) {
      ZEL_ASSERT(head_ <= begin && begin <= end && end <= tail_);
      windowBegin_ = begin;
      windowEnd_ = end;
      readPos_ = begin;
      hasWindow_ = true;
   }
   void windowDel() {
      hasWindow_ = false;
      windowBegin_ = windowEnd_ = readPos_;
   }
   // Frees the bytes before p for new input.
   void releaseTo(Position p) {
      ZEL_ASSERT(head_ <= p && p <= tail_);
      head_ = p;
      if (!hasWindow_) readPos_ = windowBegin_ = windowEnd_ = p;
   }

   // Throws unless the window holds n more bytes; `what` names the value for the message.
   void need(std::size_t n, char const* what) const;
   // Reads n bytes of a value, after need(n, what).
   void take(void* dst, std::size_t n, char const* what);
   // A big-endian number, after need(sizeof(T), what); read in place when it lies whole before
   // the ring's end, which most do.
   template <class T>
   T takeNumber(char const* what) {
      std::size_t const i = static_cast<std::size_t>(readPos_) & ringMask_;
      if (hasWindow_ && sizeof(T) <= unreadBytes() && i + sizeof(T) <= ringMask_ + 1) [[likely]] {
         readPos_ += sizeof(T);
         T v;
         std::memcpy(&v, ring_.get() + i, sizeof v);
         return BigEndian::swapped(v);
      }
      return takeNumberSlowly<T>(what);
   }
   template <class T>
   T takeNumberSlowly(char const* what);

private:
   friend class Connection;
   // The contiguous free space at the tail of the ring as it is.
   std::size_t contiguousFree() const;
   // Moves the held bytes into a ring of `bytes` (a power of two that holds them).
   void ringIs(std::size_t bytes);

   Connection* connection_ = nullptr;
   std::unique_ptr<U8[]> ring_;
   std::size_t capacity_;
   // The ring is a power of two, so that a position maps to its byte with a mask; it grows up to
   // the power of two at or above the capacity, and the capacity alone bounds what it holds.
   std::size_t ringMask_ = 0;
   std::size_t largestRing_;
   Position head_ = 0;  // oldest byte held
   Position tail_ = 0;  // one past the newest byte
   Position readPos_ = 0;
   Position windowBegin_ = 0;
   Position windowEnd_ = 0;
   bool hasWindow_ = false;
   std::shared_ptr<std::atomic<U32>> newNameQuota_ =
       std::make_shared<std::atomic<U32>>(defaultNewNameQuota);
};

// The read position of an input, saved for the life of the scope: the destructor puts it back
// unless commit() was called. A composite reader opens one, reads its pieces and commits once
// the whole value is known to be good, so a failure on a late piece consumes nothing. Only the
// position is put back: a name quota charged inside stays charged, since the name it paid for
// stays interned. The position is not moved when the message it was saved in is no longer open.
class ByteConnection::In::ReadScope {
public:
   // A null input is refused with "null ValidPtr".
   explicit ReadScope(In* in);
   ~ReadScope();
   ReadScope(ReadScope const&) = delete;
   ReadScope& operator=(ReadScope const&) = delete;

   void commit() { committed_ = true; }

private:
   In* in_;
   Position saved_;
   bool committed_ = false;
};

}  // namespace Zel

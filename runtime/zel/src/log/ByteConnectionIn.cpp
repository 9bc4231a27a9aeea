/*
 * Buffers incoming attribute-log bytes in a power-of-two ring and decodes big-endian values from
 * the message that is open. Bytes enter through bytesIs, or through writableSpan followed by
 * commit, and lie between head_ and tail_. These positions keep counting up; only masking with
 * ringMask_ turns them into ring offsets. Reads advance readPos_ inside the window from
 * windowBegin_ to windowEnd_, and each check comes before the position moves, so a failed read
 * consumes nothing.
 */
#include <Zel/ByteConnectionIn.h>
#include <Zel/Exception.h>
#include <Zel/ValidPtr.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include <Zel/BigEndian.h>

namespace Zel {

namespace {

// Larger than any sensible receive buffer; a guard against a size computed from bad input.
constexpr std::size_t maxCapacity = std::size_t{1} << 30;

}  // namespace

ByteConnection::In::In(std::size_t capacity) : capacity_(capacity) {
   if (capacity == 0 || capacity > maxCapacity) {
      throwRangeException(format("attribute-log input: a capacity of %zu bytes is not in 1..%zu",
                                 capacity, maxCapacity));
   }
   // The ring may be larger than the capacity: 1000 bytes give a ring of up to 1024, yet no more
   // than 1000 may be held.
   largestRing_ = std::bit_ceil(capacity);
}

ByteConnection::In::~In() = default;

// Moves the held bytes to a ring of another size without changing any position. With head_ at 6
// and 4 bytes held, a ring of 8 has them at 6, 7, 0 and 1, and a ring of 16 at 6 to 9. Spans
// handed out earlier become invalid.
void ByteConnection::In::ringIs(std::size_t bytes) {
   ZEL_ASSERT(std::has_single_bit(bytes) && bytes >= bufferedBytes() && bytes <= largestRing_);
   // Not zeroed: only bytes that arrived are ever read, and an idle ring costs no pages.
   auto ring = std::make_unique_for_overwrite<U8[]>(bytes);
   std::size_t const n = bufferedBytes();
   std::size_t const at = static_cast<std::size_t>(head_) & (bytes - 1);
   std::size_t const first = std::min(n, bytes - at);
   // copyOut still reads through the old ring and mask, so both are replaced only after the
   // copies.
   copyOut(head_, ring.get() + at, first);
   copyOut(head_ + first, ring.get(), n - first);
   ring_ = std::move(ring);
   ringMask_ = bytes - 1;
}

void ByteConnection::In::bytesIs(void const* bytes, std::size_t n) {
   // All or nothing: an offer that does not fit is refused before a byte is stored.
   if (n > freeBytes()) {
      throwRangeException(format(
          "attribute-log input: receive buffer full, %zu bytes offered, %zu free", n, freeBytes()));
   }
   if (n == 0) return;
   std::size_t const need = bufferedBytes() + n;
   if (need > ringBytes()) {
      ringIs(std::max(std::bit_ceil(need), std::min(initialRingBytes, largestRing_)));
   }
   auto const* src = static_cast<U8 const*>(bytes);
   while (n > 0) {
      std::size_t at = static_cast<std::size_t>(tail_) & ringMask_;
      // Copies up to the end of the ring; a second pass continues at its start.
      std::size_t k = std::min(n, ringMask_ + 1 - at);
      std::memcpy(ring_.get() + at, src, k);
      tail_ += k;
      src += k;
      n -= k;
   }
}

std::size_t ByteConnection::In::contiguousFree() const {
   if (!ring_) return 0;
   // The capacity can be the tighter limit, since the ring is rounded up to a power of two.
   std::size_t const room = std::min(capacity_, ringMask_ + 1) - bufferedBytes();
   std::size_t const at = static_cast<std::size_t>(tail_) & ringMask_;
   return std::min(room, ringMask_ + 1 - at);
}

// The span stops at the ring's end, so it can be shorter than the total free space, and it is
// empty once the capacity is reached. Received bytes count only after commit.
std::span<U8> ByteConnection::In::writableSpan() {
   if (!ring_) {
      ringIs(std::min(initialRingBytes, largestRing_));
   } else if (bufferedBytes() == std::min(capacity_, ringMask_ + 1) && ringMask_ + 1 < largestRing_) {
      // A burst: a ring four times the size means fewer, larger reads for the rest of it.
      ringIs(std::min(4 * (ringMask_ + 1), largestRing_));
   }
   std::size_t const at = static_cast<std::size_t>(tail_) & ringMask_;
   return std::span<U8>(ring_.get() + at, contiguousFree());
}

void ByteConnection::In::commit(std::size_t n) {
   // The limit is worked out afresh from tail_, so commit before adding bytes any other way.
   // Without a ring, only a commit of 0 passes.
   std::size_t writable = contiguousFree();
   if (n > writable) {
      throwRangeException(
          format("attribute-log input: cannot commit %zu bytes, %zu are writable", n, writable));
   }
   tail_ += n;
}

// Gives memory back after a burst: an empty buffer drops its ring, and a small remainder moves to
// an initial-size one. Positions stay as they are, and the next write allocates again.
void ByteConnection::In::trim() {
   std::size_t const held = bufferedBytes();
   std::size_t const initial = std::min(initialRingBytes, largestRing_);
   if (held == 0) {
      ring_.reset();
      ringMask_ = 0;
   } else if (held <= initial && ringBytes() > initial) {
      ringIs(initial);
   }
}

void ByteConnection::In::copyOut(Position at, void* dst, std::size_t n) const {
   if (n == 0) return;
   ZEL_ASSERT(ring_);
   std::size_t i = static_cast<std::size_t>(at) & ringMask_;
   // In a ring of 8, 4 bytes from offset 6 are copied as 2 from the end and 2 from the start.
   std::size_t first = std::min(n, ringMask_ + 1 - i);
   auto* out = static_cast<U8*>(dst);
   std::memcpy(out, ring_.get() + i, first);
   if (n > first) std::memcpy(out + first, ring_.get(), n - first);
}

void ByteConnection::In::need(std::size_t n, char const* what) const {
   if (!hasWindow_) {
      throwRangeException(format("attribute-log input: reading %s with no message open", what));
   }
   if (n > unreadBytes()) {
      throwRangeException(
          format("attribute-log input: %s needs %zu bytes, %zu are left in the message", what, n,
                 unreadBytes()));
   }
}

void ByteConnection::In::take(void* dst, std::size_t n, char const* what) {
   need(n, what);
   copyOut(readPos_, dst, n);
   readPos_ += n;
}

U8 ByteConnection::In::nextU8() {
   need(1, "a u8");
   return byteAt(readPos_++);
}

template <class T>
T ByteConnection::In::takeNumberSlowly(char const* what) {
   U8 b[sizeof(T)];
   take(b, sizeof b, what);
   return BigEndian::load<T>(b);
}

// The template's body is visible only here, so a number type used elsewhere needs its
// instantiation in this list.
template U16 ByteConnection::In::takeNumberSlowly<U16>(char const*);
template U32 ByteConnection::In::takeNumberSlowly<U32>(char const*);
template U64 ByteConnection::In::takeNumberSlowly<U64>(char const*);

bool ByteConnection::In::nextbool() {
   need(1, "a bool");
   // Looks at the byte without consuming it, so a bad value leaves readPos_ in place.
   U8 b = byteAt(readPos_);
   if (b > 1) {
      throwRangeException(format("attribute-log input: a bool must be 0 or 1, found %u", b));
   }
   ++readPos_;
   return b == 1;
}

String8 ByteConnection::In::nextString() {
   // Having 4 unread bytes also keeps the subtraction below from wrapping. With 12 unread, a
   // claimed length of 8 passes and 9 throws.
   need(4, "a string length");
   U8 b[4];
   copyOut(readPos_, b, sizeof b);
   std::size_t length = BigEndian::load<U32>(b);
   // Checked against the message before anything is allocated: the length is the peer's claim.
   if (length > unreadBytes() - 4) {
      throwRangeException(
          format("attribute-log input: a string of %zu bytes claimed, %zu are left in the message",
                 length, unreadBytes() - 4));
   }
   std::string s(length, '\0');
   copyOut(readPos_ + 4, s.data(), length);
   readPos_ += 4 + length;
   return String8(std::move(s));
}

void ByteConnection::In::nextBytes(void* dst, std::size_t n) { take(dst, n, "raw bytes"); }

void ByteConnection::In::readPositionIs(Position p) {
   // windowEnd_ itself is allowed and means that everything has been read.
   if (!hasWindow_ || p < windowBegin_ || p > windowEnd_) {
      throwRangeException(
          format("attribute-log input: read position %llu is outside the open message",
                 static_cast<unsigned long long>(p)));
   }
   readPos_ = p;
}

void ByteConnection::In::overwrite(Position at, void const* bytes, std::size_t n) {
   // The order matters: tail_ - at is evaluated only once at is known not to exceed tail_. Only
   // held bytes can be replaced, and no position moves.
   if (at < head_ || at > tail_ || n > tail_ - at) {
      throwRangeException(format(
          "attribute-log input: cannot overwrite %zu bytes at %llu, bytes %llu to %llu are held", n,
          static_cast<unsigned long long>(at), static_cast<unsigned long long>(head_),
          static_cast<unsigned long long>(tail_)));
   }
   if (n == 0) return;
   std::size_t i = static_cast<std::size_t>(at) & ringMask_;
   std::size_t first = std::min(n, ringMask_ + 1 - i);
   auto const* src = static_cast<U8 const*>(bytes);
   std::memcpy(ring_.get() + i, src, first);
   if (n > first) std::memcpy(ring_.get(), src + first, n - first);
}

ByteConnection::In::ReadScope::ReadScope(In* in) : in_(validPtr(in)), saved_(in->readPos_) {}

// Rewinds to the position saved at construction unless the scope was committed. If the window has
// closed or no longer covers that position, readPos_ is left alone.
ByteConnection::In::ReadScope::~ReadScope() {
   if (committed_ || !in_->hasWindow_) return;
   if (saved_ >= in_->windowBegin_ && saved_ <= in_->windowEnd_) in_->readPos_ = saved_;
}

}  // namespace Zel

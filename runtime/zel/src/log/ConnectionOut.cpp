#include <Zel/ConnectionOut.h>
#include <Zel/Exception.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Zel {

Connection::Out::Out(std::size_t capacity, std::size_t headroom)
    : capacity_(capacity), headroom_(headroom), window_(capacity), lowWaterMark_(capacity / 2) {
   if (capacity == 0) throwRangeException("attribute-log output: the capacity must not be 0");
   // The buffer's memory is bounded by twice the hard limit, which must not overflow.
   constexpr std::size_t largest = std::numeric_limits<std::size_t>::max() / 4;
   if (capacity > largest || headroom > largest) {
      throwRangeException(format(
          "attribute-log output: a capacity of %zu and a headroom of %zu bytes are too large",
          capacity, headroom));
   }
}

Connection::Out::~Out() = default;

std::span<U8 const> Connection::Out::flushableBytes() const {
   std::size_t end = held_ ? static_cast<std::size_t>(holdFrom_ - base_) : buf_.size();
   return std::span<U8 const>(buf_.data() + head_, end - head_);
}

void Connection::Out::consume(std::size_t n) {
   std::size_t flushable = flushableBytes().size();
   if (n > flushable) {
      throwRangeException(format(
          "attribute-log output: cannot consume %zu bytes, %zu are flushable", n, flushable));
   }
   head_ += n;
   if (head_ == buf_.size()) {
      base_ += buf_.size();
      // Everything went: the memory goes too, however large a burst made it.
      std::vector<U8>().swap(buf_);
      head_ = 0;
   } else if (head_ >= capacity_ / 2 && head_ >= buf_.size() / 2) {
      // Compact once the sent prefix is at least as large as what is left, so each byte is
      // moved a bounded number of times.
      compact();
   }
   if (reachedLowWaterMark_ && bufferedBytes() < lowWaterMark_) {
      reachedLowWaterMark_ = false;
      // A copy, so that a hook which replaces itself does not destroy the one running.
      if (drainedHook_) {
         std::function<void()> hook = drainedHook_;
         hook();
      }
   }
}

void Connection::Out::lowWaterMarkIs(std::size_t n) {
   lowWaterMark_ = n;
   lowWaterMarkSet_ = true;
   reachedLowWaterMark_ = n > 0 && bufferedBytes() >= n;
}

void Connection::Out::windowIs(std::size_t n) {
   if (n == 0 || n > capacity_) {
      throwRangeException(format(
          "attribute-log output: a window of %zu bytes is outside 1 to the capacity, %zu", n,
          capacity_));
   }
   window_ = n;
   // Writers held back at the window are resumed below it.
   if (!lowWaterMarkSet_) {
      lowWaterMark_ = n / 2;
      reachedLowWaterMark_ = lowWaterMark_ > 0 && bufferedBytes() >= lowWaterMark_;
   }
}

void Connection::Out::compact() {
   buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
   base_ += head_;
   head_ = 0;
}

void Connection::Out::throwSendBufferFull(std::size_t n) const {
   throw SendBufferFullException(
       format("attribute-log output: send buffer full, %zu bytes to write, %zu of %zu buffered", n,
              bufferedBytes(), hardLimit()));
}

void Connection::Out::tellWork() {
   if (connection_) connection_->zelWorkIs();
}

void Connection::Out::append(void const* bytes, std::size_t n) {
   if (n == 0) return;
   checkBufferRoomFor(n);
   if (buf_.size() + n > buf_.capacity()) makeRoomFor(n);
   if (buf_.size() == head_) tellWork();
   auto const* p = static_cast<U8 const*>(bytes);
   buf_.insert(buf_.end(), p, p + n);
   noteLevel();
}

void Connection::Out::makeRoomFor(std::size_t n) {
   // Reuse the sent prefix before growing. Growth stops at twice the hard limit: past it the
   // sent prefix is the larger part, and is dropped instead.
   if (head_ > 0 && head_ >= buf_.size() / 2) compact();
   if (buf_.size() + n > buf_.capacity()) {
      std::size_t const wanted = std::max({2 * buf_.capacity(), buf_.size() + n, smallestBuffer});
      buf_.reserve(std::max(std::min(wanted, 2 * hardLimit()), buf_.size() + n));
   }
}

void Connection::Out::patch(Offset at, void const* bytes, std::size_t n) {
   ZEL_ASSERT(at >= base_ + head_ && at + n <= endOffset());
   std::memcpy(buf_.data() + (at - base_), bytes, n);
}

void Connection::Out::truncate(Offset at) {
   ZEL_ASSERT(at >= base_ + flushableBytes().size() + head_ && at <= endOffset());
   buf_.resize(static_cast<std::size_t>(at - base_));
}

void Connection::Out::holdIs(Offset at) {
   ZEL_ASSERT(at >= base_ + head_ && at <= endOffset());
   holdFrom_ = at;
   held_ = true;
}

}  // namespace Zel

#include <Zel/ConnectionOut.h>
#include <Zel/Exception.h>

#include <cstring>

namespace Zel {

Connection::Out::Out(std::size_t capacity) : capacity_(capacity) {
   if (capacity == 0) throwRangeException("attribute-log output: the capacity must not be 0");
   buf_.reserve(capacity);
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
      buf_.clear();
      head_ = 0;
   } else if (head_ >= capacity_ / 2 && head_ >= buf_.size() / 2) {
      // Compact once the sent prefix is at least as large as what is left, so each byte is
      // moved a bounded number of times.
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
      base_ += head_;
      head_ = 0;
   }
}

void Connection::Out::append(void const* bytes, std::size_t n) {
   if (n == 0) return;
   auto const* p = static_cast<U8 const*>(bytes);
   buf_.insert(buf_.end(), p, p + n);
}

void Connection::Out::patch(Offset at, void const* bytes, std::size_t n) {
   ZEL_ASSERT(at >= base_ + head_ && at + n <= endOffset());
   std::memcpy(buf_.data() + (at - base_), bytes, n);
}

void Connection::Out::holdIs(Offset at) {
   ZEL_ASSERT(at >= base_ + head_ && at <= endOffset());
   holdFrom_ = at;
   held_ = true;
}

}  // namespace Zel

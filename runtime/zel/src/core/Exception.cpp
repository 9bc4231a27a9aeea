/*
 * Reports exceptions as they are constructed, not when they are caught. One that the thread does
 * not expect is counted and passed to a hook; one carrying internalId goes to a second hook,
 * expected or not.
 */
#include <Zel/Exception.h>

#include <atomic>

namespace Zel {

constinit thread_local std::uint64_t zelExpectedIds = 0;

namespace {

std::atomic<UnexpectedExceptionHook> hook{nullptr};
std::atomic<std::uint64_t> unexpectedCount{0};
std::atomic<InternalExceptionHook> internalHook{nullptr};

}  // namespace

// The hooks run inside this constructor, so the part that a derived class adds does not exist yet
// when they see the object.
Exception::Exception(String8 message, IdBitArray ids, bool recoverable)
    : message_(std::move(message)), ids_(ids), recoverable_(recoverable) {
   if (!Expect::isExpected(ids_)) {
      unexpectedCount.fetch_add(1, std::memory_order_relaxed);
      if (auto h = hook.load(std::memory_order_relaxed)) h(*this);
   }
   if (ids_.has(internalId)) {
      if (auto h = internalHook.load(std::memory_order_relaxed)) h(*this);
   }
}

Exception::~Exception() = default;

void throwRangeException(String8 const& message) { throw RangeException(message); }

void throwInternalException(String8 const& message) { throw InternalException(message); }

void assertionFailed(char const* condition) {
   // A failed assertion surfaces as an exception and so unwinds the caller.
   throw InternalException(String8("assertion failed: ") + condition);
}

void unexpectedExceptionHookIs(UnexpectedExceptionHook h) { hook.store(h); }

std::uint64_t unexpectedExceptionCount() { return unexpectedCount.load(); }

void internalExceptionHookIs(InternalExceptionHook h) { internalHook.store(h); }

}  // namespace Zel

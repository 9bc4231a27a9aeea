// The runtime's exceptions, and Zel::Expect, the scope that says "the caller handles these".
//
// Failures in the runtime and in the libraries built on it are exceptions, never error codes.
// Each exception carries a set of small integer ids that classify it (a range error, a name in
// use, ...). A caller that catches and handles a class of failure holds a Zel::Expect for its id
// around the call; an exception raised while no open scope expects it is counted as unexpected
// and handed to the process's unexpected-exception hook, which is how a program finds failures
// that nobody was prepared for without turning every throw into noise.
#pragma once

#include <Zel/String8.h>
#include <Zel/Types.h>

#include <cstdint>
#include <exception>

namespace Zel {

class Exception : public std::exception {
public:
   // Ids classify exceptions; an exception may carry several.
   using Id = std::uint32_t;
   static constexpr Id anyId = 0;       // Expect(anyId) expects everything
   static constexpr Id rangeId = 4;     // value out of range, malformed input, null ValidPtr
   static constexpr Id internalId = 8;  // a rule of the runtime was broken
   static constexpr Id deserializeJunkId = 12;  // text left over after a complete value
   static constexpr Id nameInUseId = 16;        // an entity of that name exists already
   static constexpr Id attrLogId = 48;          // attribute-log record could not be made now
   static constexpr Id maxId = 63;

   class IdBitArray {
   public:
      constexpr IdBitArray() = default;
      constexpr explicit IdBitArray(Id id) : bits_(bit(id)) {}
      constexpr IdBitArray& set(Id id) {
         bits_ |= bit(id);
         return *this;
      }
      constexpr bool has(Id id) const { return (bits_ & bit(id)) != 0; }
      constexpr std::uint64_t bits() const { return bits_; }
      constexpr bool empty() const { return bits_ == 0; }

   private:
      static constexpr std::uint64_t bit(Id id) { return id <= maxId ? (1ull << id) : 0; }
      std::uint64_t bits_ = 0;
   };

   Exception(String8 message, IdBitArray ids, bool recoverable = true);
   ~Exception() override;

   String8 const& message() const { return message_; }
   IdBitArray ids() const { return ids_; }
   bool recoverable() const { return recoverable_; }
   char const* what() const noexcept override { return message_.c_str(); }

private:
   String8 message_;
   IdBitArray ids_;
   bool recoverable_;
};

class RangeException : public Exception {
public:
   explicit RangeException(String8 message, IdBitArray ids = IdBitArray(rangeId),
                           bool recoverable = true)
       : Exception(std::move(message), ids.set(rangeId), recoverable) {}
};

class InternalException : public Exception {
public:
   explicit InternalException(String8 message)
       : Exception(std::move(message), IdBitArray(internalId)) {}
};

class NameInUseException : public Exception {
public:
   explicit NameInUseException(String8 message)
       : Exception(std::move(message), IdBitArray(nameInUseId)) {}
};

class EntityIdUnavailableException : public Exception {
public:
   explicit EntityIdUnavailableException(String8 message)
       : Exception(std::move(message), IdBitArray(attrLogId)) {}
};

class AttrLogRecordException : public Exception {
public:
   explicit AttrLogRecordException(String8 message)
       : Exception(std::move(message), IdBitArray(attrLogId)) {}
};

[[noreturn]] void throwRangeException(String8 const& message);
[[noreturn]] void throwInternalException(String8 const& message);

// Raised by a violated runtime assertion; the text is the failed condition.
[[noreturn]] void assertionFailed(char const* condition);

#define ZEL_ASSERT(cond)                          \
   do {                                           \
      if (!(cond)) ::Zel::assertionFailed(#cond); \
   } while (0)

// The ids expected on this thread: bit 0 stands for "any", the others for the ids of the open
// scopes. Initial-exec so that a scope costs a plain load and store on the change path.
extern thread_local constinit std::uint64_t zelExpectedIds
    __attribute__((tls_model("initial-exec")));

// An expectation scope: while it lives, exceptions carrying `id` (or any, for Exception::anyId)
// raised on this thread are expected by the caller. Scopes nest and are strictly LIFO.
class Expect {
public:
   explicit Expect(Exception::Id id) : saved_(zelExpectedIds) {
      zelExpectedIds = saved_ | (id <= Exception::maxId ? (1ull << id) : 0);
   }
   ~Expect() { zelExpectedIds = saved_; }
   Expect(Expect const&) = delete;
   Expect& operator=(Expect const&) = delete;

   // Whether an exception with these ids would be expected right now on this thread.
   static bool isExpected(Exception::IdBitArray ids) {
      return (zelExpectedIds & 1u) || (zelExpectedIds & ids.bits());
   }

private:
   std::uint64_t saved_;
};

// Called (on the raising thread) for every exception that no open Expect scope covers.
using UnexpectedExceptionHook = void (*)(Exception const&);
void unexpectedExceptionHookIs(UnexpectedExceptionHook hook);
std::uint64_t unexpectedExceptionCount();

// Called (on the raising thread) for every exception that carries internalId, whether a scope
// expects it or not: a rule of the runtime was broken. The demuxer refuses whatever a message
// raises, so this is how a fuzzer tells a peer that broke a rule of the runtime from one that
// sent a malformed value. Null (the default) turns it off.
using InternalExceptionHook = void (*)(Exception const&);
void internalExceptionHookIs(InternalExceptionHook hook);

}  // namespace Zel

// Every encoder of the attribute log writes exactly the documented bytes (network byte order),
// and its reader gives back the value and consumes exactly those bytes.
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zel/NboAttrLogPipe.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::flushable;
using Testing::pipe;

// One value in three forms: how it is written, its exact payload bytes, and how it is read back.
// Checking the bytes as well as the value catches a writer and a reader that share the same
// mistake.
struct Case {
   char const* name;
   // Takes the Ptr itself because the encoders are called on it with <<, while some rows call a
   // method through it instead.
   std::function<void(Ptr<Out> const&)> write;
   std::vector<U8> wire;
   // Must read the whole value and nothing more, as the test checks afterwards that no payload
   // byte is left.
   std::function<void(In&)> readAndCheck;
};

std::vector<U8> bytesOf(std::string const& s) { return std::vector<U8>(s.begin(), s.end()); }

// Joins a length byte and the characters of a name into one expected payload. The left operand is
// taken by value, so it can be extended and returned.
std::vector<U8> operator+(std::vector<U8> a, std::vector<U8> const& b) {
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

// Values are chosen where encodings tend to go wrong: sign bits, extremes, an embedded NUL and a
// literal that could convert to bool. Two doubles need a special check: -0.0 compares equal to
// 0.0, so its sign bit is tested, and NaN is not equal to itself, so isnan() is used.
std::vector<Case> cases() {
   // A type id has a one-byte length, and the longest name fills it with 255. The lambdas copy
   // this string because they run after the function has returned.
   std::string const longName(TypeId::maxNameLength, 'T');
   return {
       {"bool true", [](auto& o) { o << true; }, {1}, [](In& in) { EXPECT_TRUE(in.nextbool()); }},
       {"bool false",
        [](auto& o) { o << false; },
        {0},
        [](In& in) { EXPECT_FALSE(in.nextbool()); }},
       {"u8", [](auto& o) { o << U8(0xab); }, {0xab}, [](In& in) { EXPECT_EQ(in.nextU8(), 0xab); }},
       {"u16",
        [](auto& o) { o << U16(0x1234); },
        {0x12, 0x34},
        [](In& in) { EXPECT_EQ(in.nextU16(), 0x1234); }},
       {"u32",
        [](auto& o) { o << 0x12345678u; },
        {0x12, 0x34, 0x56, 0x78},
        [](In& in) { EXPECT_EQ(in.nextU32(), 0x12345678u); }},
       {"u32 max",
        [](auto& o) { o << 0xffffffffu; },
        {0xff, 0xff, 0xff, 0xff},
        [](In& in) { EXPECT_EQ(in.nextU32(), 0xffffffffu); }},
       {"int negative",
        [](auto& o) { o << -2; },
        {0xff, 0xff, 0xff, 0xfe},
        [](In& in) { EXPECT_EQ(in.nextint(), -2); }},
       {"int min",
        [](auto& o) { o << std::numeric_limits<int>::min(); },
        {0x80, 0, 0, 0},
        [](In& in) { EXPECT_EQ(in.nextint(), std::numeric_limits<int>::min()); }},
       {"u64 as unsigned long long",
        [](auto& o) { o << 0x0102030405060708ull; },
        {1, 2, 3, 4, 5, 6, 7, 8},
        [](In& in) { EXPECT_EQ(in.nextU64(), 0x0102030405060708ull); }},
       {"u64 as U64",
        [](auto& o) { o << U64(0xfedcba9876543210ull); },
        {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10},
        [](In& in) { EXPECT_EQ(in.nextU64(), 0xfedcba9876543210ull); }},
       {"double",
        [](auto& o) { o << 1.5; },
        {0x3f, 0xf8, 0, 0, 0, 0, 0, 0},
        [](In& in) { EXPECT_EQ(in.nextSeconds(), 1.5); }},
       {"double -0.0 keeps its sign",
        [](auto& o) { o << -0.0; },
        {0x80, 0, 0, 0, 0, 0, 0, 0},
        [](In& in) { EXPECT_TRUE(std::signbit(in.nextSeconds())); }},
       {"double NaN",
        [](auto& o) { o << std::numeric_limits<double>::quiet_NaN(); },
        {0x7f, 0xf8, 0, 0, 0, 0, 0, 0},
        [](In& in) { EXPECT_TRUE(std::isnan(in.nextSeconds())); }},
       {"double infinity",
        [](auto& o) { o << -std::numeric_limits<double>::infinity(); },
        {0xff, 0xf0, 0, 0, 0, 0, 0, 0},
        [](In& in) { EXPECT_EQ(in.nextSeconds(), -std::numeric_limits<double>::infinity()); }},
       {"string",
        [](auto& o) { o << String8("ab"); },
        {0, 0, 0, 2, 'a', 'b'},
        [](In& in) { EXPECT_EQ(in.nextString(), String8("ab")); }},
       {"empty string",
        [](auto& o) { o << String8(); },
        {0, 0, 0, 0},
        [](In& in) { EXPECT_EQ(in.nextString(), String8()); }},
       {"string with a NUL byte",
        [](auto& o) { o << String8("a\0b", 3); },
        {0, 0, 0, 3, 'a', 0, 'b'},
        [](In& in) { EXPECT_EQ(in.nextString(), String8("a\0b", 3)); }},
       {"string literal is a string, not a bool",
        [](auto& o) { o << "hi"; },
        {0, 0, 0, 2, 'h', 'i'},
        [](In& in) { EXPECT_EQ(in.nextString(), String8("hi")); }},
       {"type id", [](auto& o) { o << TypeId("Hostwatch::FdbStatus"); },
        std::vector<U8>{20} + bytesOf("Hostwatch::FdbStatus"),
        [](In& in) { EXPECT_EQ(in.nextTypeId(), TypeId("Hostwatch::FdbStatus")); }},
       {"type id of the longest name", [longName](auto& o) { o << TypeId(longName); },
        std::vector<U8>{255} + bytesOf(longName),
        [longName](In& in) { EXPECT_EQ(in.nextTypeId(), TypeId(longName)); }},
       {"entity id",
        [](auto& o) { o << EntityId(0x2b); },
        {0, 0, 0, 0, 0, 0, 0, 0x2b},
        [](In& in) { EXPECT_EQ(in.nextEntityId(), EntityId(0x2b)); }},
       {"payload section",
        [](auto& o) { o->currentPayloadSectionIs(payloadSectionConstructorArgs); },
        {0, 3},
        [](In& in) { EXPECT_EQ(in.nextPayloadSection(), payloadSectionConstructorArgs); }},
       {"raw bytes",
        [](auto& o) { o->bytesIs("\x00\x1c\x73\x0a\x0b\x0c", 6); },
        {0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c},
        [](In& in) {
           // Raw bytes carry no length on the wire, so the reader has to know the count, here 6.
           U8 b[6];
           in.nextBytes(b, sizeof b);
           EXPECT_EQ(std::vector<U8>(b, b + 6),
                     (std::vector<U8>{0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c}));
        }},
       {"tokens",
        [](auto& o) { o << Connection::Out::tokenBegin << Connection::Out::tokenEnd; },
        {1, 3},
        [](In& in) {
           // Here the end token already closes the message on the writing side. On the reading
           // side it is an ordinary byte, and the message stays open.
           EXPECT_EQ(in.nextToken(), Connection::Out::tokenBegin);
           EXPECT_EQ(in.nextToken(), Connection::Out::tokenEnd);
        }},
   };
}

// Each case gets a fresh output and input, so a failure in one leaves no bytes behind for the
// next. The trace names the row that failed.
TEST(NboAttrLogRoundTrip, EveryEncoderWritesItsBytesAndReadsBack) {
   for (Case const& c : cases()) {
      SCOPED_TRACE(c.name);
      auto out = Out::outIs();
      out->nextHeaderIs(MsgHeader{EntityId(3), 258, true, 0, 0, false});
      c.write(out);
      // Closes the message for the rows that write no end token. For the "tokens" row it is
      // already closed, and this call does nothing.
      out->messageDone();
      std::vector<U8> frame = flushable(*out);
      // The payload starts after 4 + 22 = 26 bytes. The size is asserted first, since the iterator
      // below would otherwise pass the end of a short frame.
      std::size_t const payloadAt = framePrefixSize + headerSize;
      ASSERT_GE(frame.size(), payloadAt);
      EXPECT_EQ(std::vector<U8>(frame.begin() + payloadAt, frame.end()), c.wire);

      // Large enough for the longest row: 26 bytes plus a type id of 1 + 255 makes 282.
      auto in = In::inIs(1024);
      pipe(*out, *in);
      ASSERT_TRUE(in->hasCompleteMessage());
      in->nextHeader();
      c.readAndCheck(*in);
      EXPECT_EQ(in->unreadBytes(), 0u) << "the reader left bytes of its value behind";
   }
}

// The first << takes the Ptr, and each one returns a plain Out* for the next. C++ allows an
// overloaded operator only if an operand has class or enumeration type, so tokens, ids and strings
// can follow in the chain. A built-in number after a plain pointer could not, and is written with
// a statement of its own.
TEST(NboAttrLogRoundTrip, EncodersChainThroughClassTypedValues) {
   auto out = Out::outIs();
   out->nextHeaderIs(MsgHeader{EntityId(5), 387, true, 0, 151, false});
   Out* last = out << Connection::Out::tokenBegin << EntityId(9) << String8("x")
                   << Connection::Out::tokenEnd;
   // The chain hands on the same output and not a copy, so its closing token ends the message that
   // was opened through the Ptr.
   EXPECT_EQ(last, out.ptr());
   EXPECT_FALSE(out->hasOpenMessage());
}

}  // namespace
}  // namespace Zel::NboAttrLog

// The send buffer is bounded: capacity plus headroom is a hard limit that no write crosses, a
// message longer than the headroom is refused up front, and the drained hook tells an event loop
// when the buffer has room again.
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel/NboAttrLogPipe.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::flushable;

MsgHeader varHeader(AttributeId id) { return MsgHeader{EntityId(0x2b), id, true, 0, 0, false}; }

// A message of exactly `bytes` bytes on the wire: header, then filler.
void writeMessageOf(Ptr<Out> const& out, std::size_t bytes) {
   std::vector<U8> filler(bytes - framePrefixSize - headerSize);
   Out::Frame frame(out.ptr(), varHeader(258));
   out->bytesIs(filler.data(), filler.size());
   out->messageDone();
}

// What a write throws: "full" for SendBufferFullException, "range" for any other
// RangeException, "" for nothing.
template <class F>
std::string refusalOf(F&& write) {
   try {
      write();
   } catch (SendBufferFullException const&) {
      return "full";
   } catch (RangeException const&) {
      return "range";
   }
   return "";
}

TEST(NboAttrLogSendBuffer, NoWriteTakesTheBufferPastItsHardLimit) {
   auto out = Out::outIs(64, 64);
   EXPECT_EQ(out->hardLimit(), 128u);
   EXPECT_EQ(Out::outIs(64)->hardLimit(), 128u) << "the headroom defaults to the capacity";
   for (int i = 0; i < 4; ++i) writeMessageOf(out, 32);
   EXPECT_EQ(out->bufferedBytes(), 128u);

   // A header that does not fit: nothing written, no message open.
   EXPECT_EQ(refusalOf([&] { out->nextHeaderIs(varHeader(259)); }), "full");
   EXPECT_EQ(out->bufferedBytes(), 128u);
   EXPECT_FALSE(out->hasOpenMessage());

   // A value that does not fit: nothing of it written, the message still open.
   out->consume(32);
   out->nextHeaderIs(varHeader(259));
   out << Connection::Out::tokenBegin;
   out << 5u;
   EXPECT_EQ(out->bufferedBytes(), 127u);
   EXPECT_EQ(refusalOf([&] { out << String8("a"); }), "full");
   EXPECT_EQ(refusalOf([&] { out << 6u; }), "full");
   EXPECT_EQ(out->bufferedBytes(), 127u);
   EXPECT_TRUE(out->hasOpenMessage());
   out << Connection::Out::tokenEnd;
   EXPECT_EQ(out->bufferedBytes(), 128u);

   // Room again once the socket has taken bytes.
   out->consume(64);
   writeMessageOf(out, 32);
   EXPECT_EQ(out->bufferedBytes(), 96u);
}

TEST(NboAttrLogSendBuffer, AMessageLongerThanTheHeadroomIsRefusedUpFront) {
   auto out = Out::outIs(1024, 40);
   EXPECT_EQ(out->maxMessageLength(), 36u);
   out->nextHeaderIs(varHeader(276));
   out << Connection::Out::tokenBegin;
   std::size_t before = out->bufferedBytes();
   // The buffer is nearly empty: this is not a matter of waiting.
   EXPECT_EQ(refusalOf([&] { out << String8("0123456789"); }), "range");
   try {
      out << String8("0123456789");
   } catch (RangeException const& e) {
      EXPECT_STREQ(e.what(), "attribute-log output: a message would grow past 36 bytes");
   }
   EXPECT_EQ(out->bufferedBytes(), before);
   out << String8("012345678");  // exactly 36
   out->messageDone();
   EXPECT_EQ(flushable(*out).size(), 40u);
}

// The promise behind the headroom: a message started below capacity always fits.
TEST(NboAttrLogSendBuffer, AWriterThatAskedFirstNeverMeetsTheHardLimit) {
   auto out = Out::outIs(100, 50);
   for (int i = 0; i < 3; ++i) writeMessageOf(out, 33);
   ASSERT_TRUE(out->hasSufficientBuffer());  // 99 bytes
   EXPECT_EQ(refusalOf([&] { writeMessageOf(out, 50); }), "");
   EXPECT_EQ(out->bufferedBytes(), out->hardLimit() - 1);
   EXPECT_FALSE(out->hasSufficientBuffer());
}

TEST(NboAttrLogSendBuffer, TheDrainedHookRunsOnceEachTimeTheLevelFallsBelowTheMark) {
   auto out = Out::outIs(100);
   EXPECT_EQ(out->lowWaterMark(), 50u);
   int calls = 0;
   out->drainedHookIs([&] { ++calls; });

   writeMessageOf(out, 32);
   out->consume(32);
   EXPECT_EQ(calls, 0) << "the level never reached the mark";

   writeMessageOf(out, 32);
   writeMessageOf(out, 32);
   out->consume(14);  // 50 left: at the mark, not below
   EXPECT_EQ(calls, 0);
   out->consume(1);
   EXPECT_EQ(calls, 1);
   out->consume(49);
   EXPECT_EQ(calls, 1) << "called again without reaching the mark again";

   out->lowWaterMarkIs(20);
   writeMessageOf(out, 32);
   out->consume(12);
   EXPECT_EQ(calls, 1);
   out->consume(1);
   EXPECT_EQ(calls, 2);

   // The loop's hook typically resumes a writer, and may replace itself.
   out->consume(out->flushableBytes().size());
   writeMessageOf(out, 32);
   out->drainedHookIs([&] {
      ++calls;
      writeMessageOf(out, 40);
      out->drainedHookIs(nullptr);
   });
   out->consume(13);
   EXPECT_EQ(calls, 3);
   EXPECT_EQ(out->bufferedBytes(), 19u + 40u);
   out->consume(59);
   EXPECT_EQ(calls, 3);
}

// A narrowed window holds writers back sooner; the hard limit, and what is buffered, stay.
TEST(NboAttrLogSendBuffer, ANarrowWindowEndsSufficientBufferSoonerAndKeepsTheHardLimit) {
   auto out = Out::outIs(100, 50);
   EXPECT_EQ(out->window(), 100u);
   writeMessageOf(out, 40);
   out->windowIs(40);
   EXPECT_FALSE(out->hasSufficientBuffer());
   EXPECT_EQ(out->hardLimit(), 150u);
   EXPECT_EQ(out->lowWaterMark(), 20u) << "the mark follows the window until it is set";
   writeMessageOf(out, 40);  // a writer that did not ask still has the headroom
   EXPECT_EQ(out->bufferedBytes(), 80u);
   int drained = 0;
   out->drainedHookIs([&] { ++drained; });
   out->consume(61);
   EXPECT_EQ(drained, 1) << "writers held back at the window are resumed below it";
   EXPECT_TRUE(out->hasSufficientBuffer());
   out->windowIs(100);
   EXPECT_EQ(out->lowWaterMark(), 50u);
   out->lowWaterMarkIs(30);
   out->windowIs(10);
   EXPECT_EQ(out->lowWaterMark(), 30u) << "a mark that was set stays";
   for (std::size_t bad : {std::size_t{0}, std::size_t{101}}) {
      EXPECT_EQ(refusalOf([&] { out->windowIs(bad); }), "range") << bad;
   }
   EXPECT_EQ(out->window(), 10u);
}

}  // namespace
}  // namespace Zel::NboAttrLog

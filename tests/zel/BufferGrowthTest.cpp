// The receive ring and the send buffer take memory for what they hold, not for their limits:
// they start empty, grow as a burst needs (up to the limits, which still bound a frame and what a
// peer can make us hold), and give the memory back once the burst has been read or sent.
#include <Zel/ByteTransport.h>
#include <Zel/Dir.h>
#include <Zel/NboAttrLog.h>
#include <Zel/StreamConnection.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zel/NboAttrLogPipe.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::flushable;

// A frame with a payload of `n` bytes, the i-th being `seed + i`.
std::vector<U8> frameOf(std::size_t n, U8 seed) {
   auto out = Out::outIs(1 << 20, 1 << 20);
   std::vector<U8> payload(n);
   for (std::size_t i = 0; i < n; ++i) payload[i] = static_cast<U8>(seed + i);
   out->nextHeaderIs(MsgHeader{EntityId(0x2b), 258, true, 0, 0, false});
   out->bytesIs(payload.data(), payload.size());
   out->messageDone();
   return flushable(*out);
}

// Reads the open message's payload back and checks it against what frameOf wrote.
void expectPayload(In& in, std::size_t n, U8 seed) {
   std::vector<U8> got(n);
   in.nextBytes(got.data(), n);
   for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(got[i], static_cast<U8>(seed + i)) << "byte " << i << " of a " << n << "-byte payload";
   }
}

// Frames of every size, in pieces of every size, through a ring that grows, wraps and is trimmed
// between them (as a connection trims after each read): every payload arrives intact.
TEST(BufferGrowth, TheReceiveRingGrowsWrapsAndShrinksWithoutLosingAByte) {
   std::size_t const capacity = 64 * 1024;
   auto in = In::inIs(capacity);
   EXPECT_EQ(in->ringBytes(), 0u) << "an input that has received nothing holds no ring";
   std::mt19937 r(3);
   std::size_t largest = 0;
   for (int k = 0; k < 300; ++k) {
      // Mostly small messages, now and then one as large as the capacity allows.
      std::size_t const n = k % 25 == 0 ? capacity - framePrefixSize - headerSize : r() % 9000;
      U8 const seed = static_cast<U8>(k);
      std::vector<U8> frame = frameOf(n, seed);
      std::size_t done = 0;
      while (done < frame.size()) {
         std::span<U8> room = in->writableSpan();
         ASSERT_FALSE(room.empty()) << "the ring must grow for a frame that fits the capacity";
         std::size_t const piece = std::min({room.size(), frame.size() - done, 1 + r() % 5000});
         std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(done), piece, room.begin());
         in->commit(piece);
         done += piece;
         largest = std::max(largest, in->ringBytes());
         if (r() % 4 == 0) in->trim();  // a read that drained its transport mid-frame
      }
      ASSERT_TRUE(in->hasCompleteMessage());
      in->nextHeader();
      expectPayload(*in, n, seed);
      in->messageDone();
      in->trim();
      EXPECT_EQ(in->ringBytes(), 0u) << "a drained input keeps no ring";
   }
   EXPECT_EQ(largest, capacity) << "the largest frame took the whole capacity";
}

TEST(BufferGrowth, AGrownRingKeepsTheCapacityAsItsBound) {
   auto in = In::inIs(4 * In::initialRingBytes);
   std::vector<U8> bytes(in->capacity());
   in->bytesIs(bytes.data(), bytes.size() - 1);
   EXPECT_EQ(in->ringBytes(), in->capacity());
   EXPECT_THROW(in->bytesIs(bytes.data(), 2), RangeException);
   EXPECT_EQ(in->writableSpan().size(), 1u);
   in->bytesIs(bytes.data(), 1);
   EXPECT_TRUE(in->writableSpan().empty()) << "a ring at its capacity does not grow past it";
   // A frame whose length says it can never fit is still refused when it starts.
   auto small = In::inIs(100);
   std::vector<U8> large = frameOf(200, 0);
   small->bytesIs(large.data(), 80);
   EXPECT_THROW(small->hasCompleteMessage(), RangeException);
}

// A trim keeps a partial frame, and positions taken before it still address the same bytes.
TEST(BufferGrowth, ATrimKeepsWhatIsHeldAndItsPositions) {
   auto in = In::inIs(256 * 1024);
   std::vector<U8> big = frameOf(50000, 1);
   in->bytesIs(big.data(), big.size());
   std::vector<U8> next = frameOf(100, 9);
   in->bytesIs(next.data(), 40);  // part of the next frame
   in->nextHeader();
   expectPayload(*in, 50000, 1);
   in->messageDone();
   EXPECT_GT(in->ringBytes(), In::initialRingBytes);
   in->trim();
   EXPECT_EQ(in->ringBytes(), In::initialRingBytes) << "the held 40 bytes fit the initial ring";
   in->bytesIs(next.data() + 40, next.size() - 40);
   MsgHeader h = in->nextHeader();
   EXPECT_EQ(h.attrId, 258);
   In::Position const at = in->readPosition();
   expectPayload(*in, 100, 9);
   U8 const x = 0xee;
   in->overwrite(at, &x, 1);
   in->readPositionIs(at);
   EXPECT_EQ(in->nextU8(), 0xee);
}

TEST(BufferGrowth, TheSendBufferTakesMemoryOnlyWhileItHoldsBytes) {
   auto out = Out::outIs(64 * 1024, 64 * 1024);
   EXPECT_EQ(out->memoryBytes(), 0u) << "a new output holds no buffer";
   // A burst up to the hard limit, as a writer that asked hasSufficientBuffer() can make.
   std::vector<U8> filler(1000);
   while (out->hasSufficientBuffer()) {
      out->nextHeaderIs(MsgHeader{EntityId(0x2b), 258, true, 0, 0, false});
      out->bytesIs(filler.data(), filler.size());
      out->messageDone();
   }
   EXPECT_GE(out->bufferedBytes(), out->capacity());
   EXPECT_LE(out->bufferedBytes(), out->hardLimit());
   EXPECT_LE(out->memoryBytes(), 2 * out->hardLimit());
   // Sent in pieces: the memory stays while anything is left, and goes with the last byte.
   while (out->bufferedBytes() > 0) {
      EXPECT_GT(out->memoryBytes(), 0u);
      out->consume(std::min<std::size_t>(7000, out->flushableBytes().size()));
   }
   EXPECT_EQ(out->memoryBytes(), 0u);
   EXPECT_TRUE(out->hasSufficientBuffer());
}

// Over a real socket: a connection that carried a burst both ways holds no buffer once idle.
TEST(BufferGrowth, AnIdleConnectionHoldsNoBufferAfterABurst) {
   auto [a, b] = StreamConnection::socketPairIs({}, {});
   // b serves, so that it refuses a's unknown messages and reads on, as a publisher does.
   b->demuxer()->publishedDirIs(Dir::dirIs(""));
   std::vector<U8> filler(4000);
   for (int i = 0; i < 200; ++i) {
      while (!a->out()->hasSufficientBuffer()) {
         ASSERT_TRUE(a->isOpen() && b->isOpen()) << b->closeReason() << a->closeReason();
         a->step();
         b->step();
      }
      a->out()->nextHeaderIs(MsgHeader{EntityId(1), 9999, true, 0, 0, false});
      a->out() << Connection::Out::tokenBegin;
      a->out()->bytesIs(filler.data(), filler.size());
      a->out() << Connection::Out::tokenEnd;
   }
   for (int quiet = 0; quiet < 3;) quiet = (a->step() | b->step()) ? 0 : quiet + 1;
   ASSERT_TRUE(a->isOpen() && b->isOpen()) << b->closeReason();
   EXPECT_GE(b->demuxer()->messagesRead(), 200u);
   EXPECT_EQ(a->out()->memoryBytes(), 0u);
   EXPECT_EQ(b->in()->ringBytes(), 0u);
   EXPECT_EQ(a->in()->ringBytes(), 0u);
}

}  // namespace
}  // namespace Zel::NboAttrLog

// The attribute-log writer: exact frames, length patching, flushing, backpressure and refusals.
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <vector>

#include "zel/NboAttrLogPipe.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::flushable;

// The length goes into the header as given. It is separate from the frame length in the prefix,
// which the writer fills in when the message closes.
MsgHeader scalarHeader(AttributeId id, U32 length) {
   return MsgHeader{EntityId(0x2b), id, false, length, 0, false};
}

// The end token closes the message, so no messageDone() is needed. The frame takes 4 + 22 + 1 + 4
// + 1 = 32 bytes, a size the tests below count on.
void writeU32Message(Ptr<Out> const& out, AttributeId id, U32 v) {
   out->nextHeaderIs(scalarHeader(id, 4));
   out << Connection::Out::tokenBegin;
   out << v;
   out << Connection::Out::tokenEnd;
}

// The entity id has a different value in each byte, so a wrong byte order would show. The negative
// attribute id is sent in two's complement: -276 is 0xfffffeec.
TEST(NboAttrLogOut, HeaderFieldsHaveTheirDocumentedBytes) {
   auto out = Out::outIs();
   out->nextHeaderIs(MsgHeader{EntityId(0x0102030405060709), -276, true, 0, 151, true});
   out->messageDone();
   std::vector<U8> const expected = {
       0x00, 0x00, 0x00, 0x16,                          // frame length 22: the header alone
       0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09,  // entity id
       0xff, 0xff, 0xfe, 0xec,                          // attribute id -276
       0x01,                                            // variable length
       0x00, 0x00, 0x00, 0x00,                          // payload length
       0x00, 0x00, 0x00, 0x97,                          // aux code 151
       0x01,                                            // aux flag
   };
   EXPECT_EQ(flushable(*out), expected);
}

// The frame length of 28 counts the header (22), both tokens and the 4-byte value, but not the 4
// bytes of the prefix.
TEST(NboAttrLogOut, ScalarU32MessageIsFlushableOnceTheEndTokenIsWritten) {
   auto out = Out::outIs();
   out->nextHeaderIs(scalarHeader(258, 4));
   out << Connection::Out::tokenBegin;
   out << 9u;
   EXPECT_TRUE(out->flushableBytes().empty()) << "a message still being written was flushable";
   out << Connection::Out::tokenEnd;
   std::vector<U8> const expected = {
       0x00, 0x00, 0x00, 0x1c,                       // frame length 28
       0,    0,    0,    0,    0,    0,    0, 0x2b,  // entity id
       0x00, 0x00, 0x01, 0x02,                       // attribute id 258
       0x00, 0x00, 0x00, 0x00, 0x04,                 // fixed length, 4 bytes
       0x00, 0x00, 0x00, 0x00, 0x00,                 // aux code, aux flag
       0x01, 0x00, 0x00, 0x00, 0x09, 0x03,           // token 1, the value, token 3
   };
   EXPECT_EQ(flushable(*out), expected);
   EXPECT_FALSE(out->hasOpenMessage());
}

TEST(NboAttrLogOut, MessageDoneClosesAMessageWithoutEndToken) {
   auto out = Out::outIs();
   out->nextHeaderIs(scalarHeader(6, 1));
   out << true;
   out->messageDone();
   std::vector<U8> first = flushable(*out);
   ASSERT_EQ(first.size(), framePrefixSize + headerSize + 1);
   // The length is 22 + 1 = 23, which fits in the last of the four prefix bytes.
   EXPECT_EQ(first[3], headerSize + 1) << "the frame's length was not patched";
   EXPECT_FALSE(out->hasOpenMessage());
   out->messageDone();
   EXPECT_EQ(flushable(*out), first) << "a second messageDone() wrote something";
}

// The peer must never receive a message that lost its end token: a header while a message is
// open is a fault of the writer, refused before anything is written.
TEST(NboAttrLogOut, AHeaderWhileAMessageIsOpenIsRefused) {
   // After the refusal the open message must still be usable: it takes its value and end token,
   // and both messages then go out whole.
   auto out = Out::outIs();
   writeU32Message(out, 258, 1);
   out->nextHeaderIs(scalarHeader(259, 4));
   out << Connection::Out::tokenBegin;
   std::size_t before = out->bufferedBytes();
   EXPECT_THROW(out->nextHeaderIs(scalarHeader(260, 4)), RangeException);
   EXPECT_EQ(out->bufferedBytes(), before);
   EXPECT_TRUE(out->hasOpenMessage());
   // Only the first message counts as flushable. The second is buffered but held back until it is
   // closed.
   EXPECT_EQ(out->flushableBytes().size(), 32u) << "the open message was closed";
   out << 2u;
   out << Connection::Out::tokenEnd;
   std::vector<U8> both = flushable(*out);
   ASSERT_EQ(both.size(), 64u);
   // The second frame starts at byte 32. Its attribute id follows the 4-byte prefix and 8-byte
   // entity id, so it takes bytes 12 to 15 of that frame.
   EXPECT_EQ(both[32 + 15], 3) << "the second message is not attribute 259";  // low byte of 259
}

// Capacity is a signal to the caller and not a hard limit. The answer is true at 31 buffered bytes
// and false at 32, yet a further message is still taken in full.
TEST(NboAttrLogOut, HasSufficientBufferTurnsFalseAtCapacityAndNothingIsDropped) {
   // One u32 message is 32 bytes on the wire.
   auto out = Out::outIs(32);
   out->nextHeaderIs(scalarHeader(258, 4));
   out << Connection::Out::tokenBegin;
   out << 7u;
   EXPECT_EQ(out->bufferedBytes(), 31u);
   EXPECT_TRUE(out->hasSufficientBuffer());
   out << Connection::Out::tokenEnd;
   EXPECT_EQ(out->bufferedBytes(), 32u);
   EXPECT_FALSE(out->hasSufficientBuffer());

   writeU32Message(out, 259, 8);
   EXPECT_EQ(out->bufferedBytes(), 64u) << "a write past capacity must not drop bytes";
   EXPECT_FALSE(out->hasSufficientBuffer());

   // Takes the whole first message and 8 bytes of the second. 24 bytes remain, below the capacity
   // of 32, so writing may go on.
   out->consume(40);
   EXPECT_TRUE(out->hasSufficientBuffer());
   std::vector<U8> rest = flushable(*out);
   ASSERT_EQ(rest.size(), 24u);
   EXPECT_EQ(rest.back(), Connection::Out::tokenEnd);
   // The byte before the end token is the low byte of the big-endian value.
   EXPECT_EQ(rest[rest.size() - 2], 8) << "the second message's value was lost";
}

TEST(NboAttrLogOut, ConsumeKeepsTheUnsentBytesAcrossManyFlushes) {
   // Partial flushes compact the buffer; the bytes that remain must stay in order.
   auto out = Out::outIs(64);
   std::vector<U8> sent;
   for (U32 i = 0; i < 50; ++i) {
      writeU32Message(out, 258, i);
      std::vector<U8> now = flushable(*out);
      // Sends just over half, so a flush usually ends inside a message. The first round sends 17
      // of 32 bytes and leaves 15, the second sends 24 of 47 and leaves 23. It settles at 32 sent
      // and 30 left.
      std::size_t n = now.size() / 2 + 1;
      sent.insert(sent.end(), now.begin(), now.begin() + static_cast<std::ptrdiff_t>(n));
      out->consume(n);
   }
   std::vector<U8> tail = flushable(*out);
   sent.insert(sent.end(), tail.begin(), tail.end());
   ASSERT_EQ(sent.size(), 50u * 32u);
   // Byte 30 of each frame is the low byte of its value: 4 prefix, 22 header and 1 token byte,
   // then the last of the value's 4 bytes.
   for (U32 i = 0; i < 50; ++i) EXPECT_EQ(sent[i * 32 + 30], static_cast<U8>(i)) << i;
}

// The open message has its header in the buffer, so a 33rd byte exists but is not flushable yet.
// The refused call must not take the other 32 either.
TEST(NboAttrLogOut, ConsumingMoreThanIsFlushableIsRefused) {
   auto out = Out::outIs();
   writeU32Message(out, 258, 1);
   out->nextHeaderIs(scalarHeader(259, 4));
   EXPECT_THROW(out->consume(33), RangeException) << "the open message must not be consumed";
   EXPECT_EQ(out->flushableBytes().size(), 32u);
   out->consume(32);
   EXPECT_TRUE(out->flushableBytes().empty());
}

TEST(NboAttrLogOut, ValuesOutsideAMessageAreRefusedAndWriteNothing) {
   auto out = Out::outIs();
   EXPECT_THROW(out << 5u, RangeException);
   EXPECT_THROW(out << String8("x"), RangeException);
   EXPECT_THROW(out << Connection::Out::tokenEnd, RangeException);
   EXPECT_EQ(out->bufferedBytes(), 0u);

   writeU32Message(out, 258, 1);
   std::size_t afterMessage = out->bufferedBytes();
   // The end token closed the message, so this value is outside any message, just as in the empty
   // output above.
   EXPECT_THROW(out << 6u, RangeException) << "a value after the end token joined no message";
   EXPECT_EQ(out->bufferedBytes(), afterMessage);
}

// Neither 2 is a valid value, and the casts are the only way to pass them. A refused section must
// also leave the current section as it was, 0 at the start of a message.
TEST(NboAttrLogOut, InvalidTokensAndSectionsAreRefused) {
   auto out = Out::outIs();
   out->nextHeaderIs(scalarHeader(136, 0));
   std::size_t before = out->bufferedBytes();
   EXPECT_THROW(out << static_cast<Connection::Out::TransactToken>(2), RangeException);
   EXPECT_THROW(out->currentPayloadSectionIs(static_cast<PayloadSection>(2)), RangeException);
   EXPECT_EQ(out->bufferedBytes(), before);
   EXPECT_EQ(out->currentPayloadSection(), 0);
   out->currentPayloadSectionIs(payloadSectionEntityId);
   EXPECT_EQ(out->currentPayloadSection(), payloadSectionEntityId);
}

TEST(NboAttrLogOut, AMessageCannotGrowPastTheLargestFrame) {
   // A headroom beyond the largest frame, so that the frame's own bound is the one met.
   auto out = Out::outIs(Out::defaultCapacity, 2 * maxFrameLength);
   EXPECT_EQ(out->maxMessageLength(), maxFrameLength);
   out->nextHeaderIs(scalarHeader(136, 0));
   // Header and filler leave exactly 5 bytes of the largest frame. The string "a" needs 4 length
   // bytes and 1 character and fits, and after it not even one byte more does.
   std::vector<U8> filler(maxFrameLength - headerSize - 5);
   out->bytesIs(filler.data(), filler.size());
   std::size_t before = out->bufferedBytes();
   // A 2-byte string needs 6 bytes, one more than is left: neither its length nor its bytes
   // may be written.
   EXPECT_THROW(out << String8("ab"), RangeException);
   EXPECT_EQ(out->bufferedBytes(), before);
   out << String8("a");
   EXPECT_THROW(out << U8(0), RangeException);
   out->messageDone();
   // The bound applies to the frame length, which leaves out the prefix, so the wire holds 4 bytes
   // more than the maximum.
   EXPECT_EQ(out->flushableBytes().size(), framePrefixSize + maxFrameLength);
}

// The headroom includes the prefix and the message length does not. So 26 bytes give a longest
// message of 22, a header without payload, and 25 are too few.
TEST(NboAttrLogOut, SizesThatCannotWorkAreRefused) {
   EXPECT_THROW(Out::outIs(0), RangeException);
   EXPECT_THROW(Out::outIs(64, framePrefixSize + headerSize - 1), RangeException)
       << "a headroom that cannot hold a header";
   EXPECT_EQ(Out::outIs(64, framePrefixSize + headerSize)->maxMessageLength(), headerSize);
}

}  // namespace
}  // namespace Zel::NboAttrLog

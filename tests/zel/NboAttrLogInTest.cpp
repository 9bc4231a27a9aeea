// The attribute-log reader: frames, bounded readers, refusals that consume nothing, the
// circular buffer and in-place rewriting.
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zel/NboAttrLogPipe.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::flushable;
using Testing::pipe;

// The length field stays 0 here even when frameOf() adds a payload, so the reads in these tests
// are bounded by the frame's own length and not by this field.
MsgHeader varHeader(AttributeId id) { return MsgHeader{EntityId(0x2b), id, true, 0, 0, false}; }

// A message whose payload is exactly `payload`, with no tokens.
std::vector<U8> frameOf(std::vector<U8> const& payload, AttributeId id = 258) {
   // No end token is written, so messageDone() is what closes the message and makes it flushable.
   // The result is 4 prefix bytes, 22 header bytes and then the payload.
   auto out = Out::outIs();
   out->nextHeaderIs(varHeader(id));
   out->bytesIs(payload.data(), payload.size());
   out->messageDone();
   return flushable(*out);
}

void feed(In& in, std::vector<U8> const& bytes) { in.bytesIs(bytes.data(), bytes.size()); }

// Feeds a 38-byte frame (4 + 22 + 1 + 2 + 8 + 1) one byte at a time. The checks run before each
// byte goes in, so every length from 0 to 37 must be refused. The refusals must also consume
// nothing, or the values read afterwards would be wrong.
TEST(NboAttrLogIn, AMessageIsCompleteOnlyWithItsLastByte) {
   auto out = Out::outIs();
   MsgHeader const h{EntityId(0x51), -387, true, 0, 151, false};
   out->nextHeaderIs(h);
   out << Connection::Out::tokenBegin;
   out << U16(10);
   out << EntityId(0x77) << Connection::Out::tokenEnd;
   std::vector<U8> frame = flushable(*out);

   auto in = In::inIs(256);
   for (U8 b : frame) {
      EXPECT_FALSE(in->hasCompleteMessage());
      EXPECT_THROW(in->nextHeader(), RangeException);
      in->bytesIs(&b, 1);
   }
   ASSERT_TRUE(in->hasCompleteMessage());
   EXPECT_EQ(in->nextHeader(), h);
   // The header stays available after nextHeader() has returned it, for as long as the message is
   // open.
   EXPECT_EQ(in->header(), h);
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenBegin);
   EXPECT_EQ(in->nextU16(), 10);
   EXPECT_EQ(in->nextEntityId(), EntityId(0x77));
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenEnd);
   EXPECT_EQ(in->unreadBytes(), 0u);
}

// One bad payload and the read that must refuse it. The read runs on a freshly opened message, so
// it starts at the first payload byte.
struct Refusal {
   char const* name;
   std::vector<U8> payload;
   std::function<void(In&)> read;
};

// Most rows stop one byte before the value is complete; the others are complete but hold a value
// the reader must reject. A type id starts with a one-byte length, and a length of 0 is the
// section marker, so {0, 3} must not be read as an empty name.
std::vector<Refusal> refusals() {
   return {
       {"u8 of nothing", {}, [](In& in) { in.nextU8(); }},
       {"short u16", {1}, [](In& in) { in.nextU16(); }},
       {"short u32", {1, 2, 3}, [](In& in) { in.nextU32(); }},
       {"short u64", {1, 2, 3, 4, 5, 6, 7}, [](In& in) { in.nextU64(); }},
       {"short int", {1, 2, 3}, [](In& in) { in.nextint(); }},
       {"short double", {1, 2, 3, 4, 5, 6, 7}, [](In& in) { in.nextSeconds(); }},
       {"short entity id", {1, 2, 3, 4, 5, 6, 7}, [](In& in) { in.nextEntityId(); }},
       {"short raw bytes",
        {1, 2, 3, 4, 5},
        [](In& in) {
           // Asks for six bytes where the payload has five: a partial copy is not allowed.
           U8 b[6];
           in.nextBytes(b, sizeof b);
        }},
       {"bool of nothing", {}, [](In& in) { in.nextbool(); }},
       {"bool that is 2", {2}, [](In& in) { in.nextbool(); }},
       {"token that is 2", {2}, [](In& in) { in.nextToken(); }},
       {"short string length", {0, 0, 2}, [](In& in) { in.nextString(); }},
       {"string one byte short", {0, 0, 0, 3, 'a', 'b'}, [](In& in) { in.nextString(); }},
       // Were this length believed, the reader would allocate 4 GiB.
       {"string claiming 4 GiB", {0xff, 0xff, 0xff, 0xff, 'a'}, [](In& in) { in.nextString(); }},
       {"type id one byte short", {5, 'a', 'b', 'c', 'd'}, [](In& in) { in.nextTypeId(); }},
       {"type id at a section marker", {0, 3}, [](In& in) { in.nextTypeId(); }},
       {"section without its number", {0}, [](In& in) { in.nextPayloadSection(); }},
       {"section marker missing", {7, 1}, [](In& in) { in.nextPayloadSection(); }},
       {"section 2 is not a section", {0, 2}, [](In& in) { in.nextPayloadSection(); }},
   };
}

TEST(NboAttrLogIn, AShortOrMalformedValueThrowsAndConsumesNothing) {
   for (Refusal const& r : refusals()) {
      SCOPED_TRACE(r.name);
      auto in = In::inIs(256);
      feed(*in, frameOf(r.payload));
      in->nextHeader();
      // Taken after nextHeader(), so it marks the start of the payload. A reader that takes a
      // length first and then finds the rest missing must come back to this point.
      In::Position before = in->readPosition();
      EXPECT_THROW(r.read(*in), RangeException);
      EXPECT_EQ(in->readPosition(), before);
      // The payload is still there, byte for byte.
      std::vector<U8> left;
      while (in->unreadBytes() > 0) left.push_back(in->nextU8());
      EXPECT_EQ(left, r.payload);
   }
}

// Both frames are buffered before the first read, so the bytes wanted by the failing nextU32() do
// exist in the buffer. Only the bound of the open message can stop it.
TEST(NboAttrLogIn, AReaderNeverReadsIntoTheNextMessage) {
   auto in = In::inIs(256);
   feed(*in, frameOf({0x12, 0x34}));
   feed(*in, frameOf({0, 0, 0, 9}));
   in->nextHeader();
   EXPECT_EQ(in->nextU16(), 0x1234);
   EXPECT_THROW(in->nextU32(), RangeException) << "read the next message's bytes";
   // The two payload bytes are read, so the position is already at the end of the message, the
   // furthest it may go.
   EXPECT_THROW(in->readPositionIs(in->readPosition() + 1), RangeException);
   in->nextHeader();
   EXPECT_EQ(in->nextU32(), 9u);
   in->messageDone();
   EXPECT_THROW(in->nextU8(), RangeException) << "read with no message open";
   EXPECT_EQ(in->bufferedBytes(), 0u);
}

// Calling nextHeader() with a message still open releases that message, including the three bytes
// nobody read.
TEST(NboAttrLogIn, UnreadRestOfAMessageIsSkipped) {
   auto in = In::inIs(256);
   feed(*in, frameOf({1, 2, 3, 4}));
   feed(*in, frameOf({5}));
   in->nextHeader();
   EXPECT_EQ(in->nextU8(), 1);
   in->nextHeader();
   EXPECT_EQ(in->nextU8(), 5);
   // 4 + 22 + 1 = 27 bytes: the second message alone. An open message keeps its whole frame
   // buffered, prefix and header too, until it is released.
   EXPECT_EQ(in->bufferedBytes(), framePrefixSize + headerSize + 1)
       << "the skipped message still holds its bytes";
}

TEST(NboAttrLogIn, ReadPositionCanBePutBackToPeek) {
   auto in = In::inIs(256);
   feed(*in, frameOf({0, 1, 0, 0, 0, 0, 0, 0, 0, 0x2b}));
   in->nextHeader();
   std::size_t unread = in->unreadBytes();
   EXPECT_EQ(in->nextU16(), 1);
   // The mark lies two bytes into the payload, after the u16. So mark - 2 is the first payload
   // byte, the lowest position allowed, and mark - 3 is the last byte of the header.
   In::Position mark = in->readPosition();
   EXPECT_EQ(in->nextEntityId(), EntityId(0x2b));
   in->readPositionIs(mark);
   EXPECT_EQ(in->nextEntityId(), EntityId(0x2b));
   in->readPositionIs(mark - 2);
   EXPECT_EQ(in->unreadBytes(), unread);
   EXPECT_THROW(in->readPositionIs(mark - 3), RangeException) << "moved into the header";
}

// Covers the three ways a scope can end: without a commit, with one, and after the message it
// started in has been released.
TEST(NboAttrLogIn, AReadScopePutsThePositionBackUnlessCommitted) {
   using ReadScope = ByteConnection::In::ReadScope;
   auto in = In::inIs(256);
   feed(*in, frameOf({1, 2, 3, 4}));
   feed(*in, frameOf({5}));
   in->nextHeader();
   EXPECT_EQ(in->nextU8(), 1);
   In::Position at = in->readPosition();
   {
      // Leaving the block without commit() undoes the two-byte read, although nothing was thrown.
      ReadScope scope(in.ptr());
      in->nextU16();
   }
   EXPECT_EQ(in->readPosition(), at);
   {
      ReadScope scope(in.ptr());
      in->nextU16();
      scope.commit();
   }
   EXPECT_EQ(in->readPosition(), at + 2);
   {
      // The message it was saved in has been let go: its position means nothing now.
      ReadScope scope(in.ptr());
      // Releases the first message while the scope still holds a position in it. The scope's
      // destructor must then leave the position alone, so that the next read gives 5 from the
      // second message.
      in->nextHeader();
   }
   EXPECT_EQ(in->nextU8(), 5);
   try {
      // The constructor itself must throw. The failure line below is reached only if it accepts
      // the null pointer, and the catch is written out so that the text can be checked.
      ReadScope scope(nullptr);
      ADD_FAILURE() << "a scope on no input";
   } catch (RangeException const& e) {
      EXPECT_STREQ(e.what(), "null ValidPtr");
   }
}

// nextHeader() has to check the coming header before it releases the open message. In the other
// order, a bad header would also cost the reader the byte 8 it has not read yet.
TEST(NboAttrLogIn, AMalformedHeaderChangesNothing) {
   auto in = In::inIs(256);
   feed(*in, frameOf({7, 8}));
   std::vector<U8> bad = frameOf({});
   // Offset 12 within the header follows the 8-byte entity id and the 4-byte attribute id.
   bad[framePrefixSize + 12] = 2;  // variableLength must be 0 or 1
   feed(*in, bad);
   in->nextHeader();
   EXPECT_EQ(in->nextU8(), 7);
   In::Position at = in->readPosition();
   EXPECT_THROW(in->nextHeader(), RangeException);
   EXPECT_TRUE(in->hasOpenMessage()) << "the open message was dropped for a bad next header";
   EXPECT_EQ(in->readPosition(), at);
   EXPECT_EQ(in->nextU8(), 8);
}

// Each row feeds only the four length bytes. The refusal must come from these alone, since waiting
// for the rest of a frame that cannot fit would never end.
TEST(NboAttrLogIn, AFrameThatCanNeverFitIsRefused) {
   struct Row {
      char const* name;
      std::vector<U8> prefix;
   };
   // With a 64-byte buffer, 21 is one less than the 22-byte header, and 61 needs 61 + 4 = 65
   // bytes, one too many.
   std::vector<Row> const rows = {
       {"shorter than a header", {0, 0, 0, 21}},
       {"longer than the buffer", {0, 0, 0, 61}},
       {"longer than any frame", {0x01, 0x00, 0x00, 0x01}},
   };
   for (Row const& row : rows) {
      SCOPED_TRACE(row.name);
      auto in = In::inIs(64);
      feed(*in, row.prefix);
      EXPECT_THROW(in->hasCompleteMessage(), RangeException);
      EXPECT_THROW(in->nextHeader(), RangeException);
      EXPECT_EQ(in->bufferedBytes(), 4u);
   }
   auto in = In::inIs(64);
   // The largest payload that fits is 64 - 4 - 22 = 38 bytes.
   feed(*in, frameOf(std::vector<U8>(64 - framePrefixSize - headerSize)));
   EXPECT_TRUE(in->hasCompleteMessage()) << "a frame filling the buffer exactly must be accepted";
}

// 38 of the 40 bytes are used, so two are free. Three bytes are refused as a whole, with no
// partial write, and two are then accepted.
TEST(NboAttrLogIn, AFullBufferRefusesBytesAndKeepsWhatItHolds) {
   auto in = In::inIs(40);
   std::vector<U8> frame = frameOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});  // 38 bytes
   feed(*in, frame);
   U8 more[3] = {0xaa, 0xbb, 0xcc};
   EXPECT_THROW(in->bytesIs(more, 3), RangeException);
   EXPECT_THROW(in->commit(3), RangeException);
   EXPECT_EQ(in->bufferedBytes(), 38u);
   in->bytesIs(more, 2);
   EXPECT_EQ(in->freeBytes(), 0u);
   in->nextHeader();
   EXPECT_EQ(in->nextU32(), 0x01020304u);
   in->messageDone();
   // The two extra bytes stay buffered as the start of a next frame, so 38 bytes are free and not
   // 40.
   EXPECT_EQ(in->freeBytes(), 38u) << "a finished message must free its bytes";
}

TEST(NboAttrLogIn, MessagesWrapAroundTheEndOfTheBuffer) {
   // 32-byte messages through a 40-byte buffer: every frame after the first crosses the end.
   auto in = In::inIs(40);
   auto out = Out::outIs();
   for (U32 i = 0; i < 12; ++i) {
      out->nextHeaderIs(MsgHeader{EntityId(2 * i + 1), 258, false, 4, 0, false});
      out << Connection::Out::tokenBegin;
      // The sum is formed before the shift operator applies, so one u32 is written. It differs for
      // each message, so stale bytes from an earlier lap would show.
      out << 0xa0b0c0d0u + i;
      out << Connection::Out::tokenEnd;
      // Feed as a socket would: into the writable span, in pieces of at most 7 bytes.
      std::vector<U8> frame = flushable(*out);
      // Empties the output, so that the next flushable() holds just the next frame.
      out->consume(frame.size());
      std::size_t done = 0;
      while (done < frame.size()) {
         // The span is one contiguous piece. When the free space wraps, it covers only the part up
         // to the end of the ring, and the rest is offered after a commit.
         std::span<U8> room = in->writableSpan();
         ASSERT_FALSE(room.empty());
         if (room.size() < in->freeBytes()) {
            // At the end of the ring: bytes past the span were not written, so not received.
            EXPECT_THROW(in->commit(room.size() + 1), RangeException);
         }
         // Bounded by the span, by what is left of the frame and by 7, so a frame takes several
         // commits and its fields are split at varying places.
         std::size_t n = std::min({room.size(), frame.size() - done, std::size_t{7}});
         std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(done), n, room.begin());
         in->commit(n);
         done += n;
      }
      ASSERT_TRUE(in->hasCompleteMessage());
      MsgHeader h = in->nextHeader();
      EXPECT_EQ(h.entityId, EntityId(2 * i + 1));
      EXPECT_EQ(in->nextToken(), Connection::Out::tokenBegin);
      EXPECT_EQ(in->nextU32(), 0xa0b0c0d0u + i) << "message " << i;
      EXPECT_EQ(in->nextToken(), Connection::Out::tokenEnd);
      in->messageDone();
   }
}

// Positions keep growing and map to the buffer by their remainder. The second frame starts at 34,
// its payload at 34 + 26 = 60, and its entity id follows the token at 61. Of the id's 8 bytes, 3
// lie at the end of the 64-byte buffer and 5 at its start.
TEST(NboAttrLogIn, OverwriteRewritesAnEntityIdAcrossTheEndOfTheBuffer) {
   auto in = In::inIs(64);
   // A first message of 34 bytes puts the second one's entity id 3 bytes before the end.
   feed(*in, frameOf({0, 0, 0, 0, 0, 0, 0, 0}));
   in->nextHeader();
   in->messageDone();

   auto out = Out::outIs();
   out->nextHeaderIs(varHeader(387));
   out << Connection::Out::tokenBegin << EntityId(0x1111111111111111) << Connection::Out::tokenEnd;
   pipe(*out, *in);
   in->nextHeader();
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenBegin);
   In::Position at = in->readPosition();
   // Guards the arithmetic above: with another header size or capacity the test could pass without
   // a wrap.
   ASSERT_EQ(at % in->capacity(), in->capacity() - 3) << "the test no longer crosses the end";
   EXPECT_EQ(in->nextEntityId(), EntityId(0x1111111111111111));

   in->overwriteEntityId(at, EntityId(0x0102030405060708));
   // The id has been read already, so the position must go back before the new value can be seen.
   in->readPositionIs(at);
   EXPECT_EQ(in->nextEntityId(), EntityId(0x0102030405060708));
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenEnd) << "the rewrite spilled over";

   U8 b[2] = {};
   EXPECT_THROW(in->overwrite(at + 100, b, 1), RangeException);
   // Position 61 - 40 = 21 belongs to the first message, which messageDone() released.
   EXPECT_THROW(in->overwrite(at - 40, b, 2), RangeException) << "rewrote released bytes";
}

// The smallest frame is a prefix and a header, 26 bytes, so a capacity of 25 could never hold any
// message.
TEST(NboAttrLogIn, TooSmallACapacityIsRefused) {
   EXPECT_THROW(In::inIs(0), RangeException);
   EXPECT_THROW(In::inIs(framePrefixSize + headerSize - 1), RangeException);
}

}  // namespace
}  // namespace Zel::NboAttrLog

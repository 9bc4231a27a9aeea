// A message is written whole or not at all: messageAbort() and the Frame scope drop a message
// that could not be finished, so the peer reads whole messages only, each with its end token.
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <vector>

#include "zel/NboAttrLogPipe.h"
#include "zel/RangeErrorOf.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::flushable;
using Testing::pipe;

MsgHeader scalarHeader(AttributeId id) { return MsgHeader{EntityId(0x2b), id, false, 4, 0, false}; }

// One u32 message, 32 bytes on the wire.
void writeU32Message(Ptr<Out> const& out, AttributeId id, U32 v) {
   Out::Frame frame(out.ptr(), scalarHeader(id));
   out << Connection::Out::tokenBegin;
   out << v;
   out << Connection::Out::tokenEnd;
}

// The attribute ids of the messages the peer reads, each checked to end with its end token.
std::vector<AttributeId> receivedAttrIds(Out& out) {
   auto in = In::inIs(4096);
   pipe(out, *in);
   std::vector<AttributeId> ids;
   while (in->hasCompleteMessage()) {
      ids.push_back(in->nextHeader().attrId);
      EXPECT_EQ(in->nextToken(), Connection::Out::tokenBegin);
      in->readPositionIs(in->readPosition() + in->unreadBytes() - 1);
      EXPECT_EQ(in->nextToken(), Connection::Out::tokenEnd) << "attribute " << ids.back();
   }
   in->messageDone();
   EXPECT_EQ(in->bufferedBytes(), 0u) << "a partial frame reached the peer";
   return ids;
}

TEST(NboAttrLogMessageScope, MessageAbortDropsTheOpenMessageAndNothingElse) {
   auto out = Out::outIs();
   auto in = In::inIs(4096);
   writeU32Message(out, 258, 1);
   // Part of the first message has gone to the socket already.
   in->bytesIs(out->flushableBytes().data(), 10);
   out->consume(10);
   out->nextHeaderIs(scalarHeader(259));
   out << Connection::Out::tokenBegin;
   out << 2u;
   out->messageAbort();
   EXPECT_FALSE(out->hasOpenMessage());
   EXPECT_EQ(out->bufferedBytes(), 22u);
   EXPECT_EQ(out->flushableBytes().size(), 22u);
   out->messageAbort();
   EXPECT_EQ(out->bufferedBytes(), 22u) << "an abort with no message open dropped bytes";

   writeU32Message(out, 260, 3);
   pipe(*out, *in);
   EXPECT_EQ(in->nextHeader().attrId, 258);
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenBegin);
   EXPECT_EQ(in->nextU32(), 1u);
   EXPECT_EQ(in->nextHeader().attrId, 260);
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenBegin);
   EXPECT_EQ(in->nextU32(), 3u);
   EXPECT_FALSE(in->hasCompleteMessage());
}

// The fault this guards against: an encoder refuses a value halfway through a payload, and the
// half-written message went out without its end token.
TEST(NboAttrLogMessageScope, AValueRefusedMidPayloadNeverReachesThePeer) {
   auto out = Out::outIs(256, 64);  // messages of at most 60 bytes
   writeU32Message(out, 258, 1);
   EXPECT_TRUE(rangeErrorOf([&] {
      Out::Frame frame(out.ptr(), MsgHeader{EntityId(0x2b), 276, true, 0, 0, false});
      out << Connection::Out::tokenBegin;
      out << 7u;
      out << String8(std::string(40, 'x'));  // past the longest message
      out << Connection::Out::tokenEnd;
   }));
   EXPECT_FALSE(out->hasOpenMessage());
   writeU32Message(out, 260, 3);
   EXPECT_EQ(receivedAttrIds(*out), (std::vector<AttributeId>{258, 260}));
}

TEST(NboAttrLogMessageScope, AFrameKeepsWhatWasCommittedAndTouchesNoOtherMessage) {
   auto out = Out::outIs();
   // Committed by the end token.
   writeU32Message(out, 258, 1);
   // Committed by messageDone(), for a message without tokens.
   {
      Out::Frame frame(out.ptr(), MsgHeader{EntityId(0x2b), 6, false, 1, 0, false});
      out << true;
      out->messageDone();
   }
   EXPECT_EQ(out->flushableBytes().size(), 32u + 27u);
   // A message started after the Frame's own was committed is not the Frame's to drop.
   {
      Out::Frame frame(out.ptr(), scalarHeader(259));
      out << Connection::Out::tokenBegin;
      out << 2u;
      out << Connection::Out::tokenEnd;
      out->nextHeaderIs(scalarHeader(260));
   }
   EXPECT_TRUE(out->hasOpenMessage());
   out << Connection::Out::tokenBegin;
   out << 3u;
   out << Connection::Out::tokenEnd;
   // A Frame cannot start while a message is open, and then leaves that message alone.
   out->nextHeaderIs(scalarHeader(261));
   EXPECT_TRUE(rangeErrorOf([&] { Out::Frame frame(out.ptr(), scalarHeader(262)); }));
   EXPECT_TRUE(out->hasOpenMessage());
   out << Connection::Out::tokenBegin;
   out << 4u;
   out << Connection::Out::tokenEnd;
   auto in = In::inIs(4096);
   pipe(*out, *in);
   std::vector<AttributeId> ids;
   while (in->hasCompleteMessage()) ids.push_back(in->nextHeader().attrId);
   EXPECT_EQ(ids, (std::vector<AttributeId>{258, 6, 259, 260, 261}));
   EXPECT_EQ(rangeMessageOf([] { Out::Frame frame(nullptr, scalarHeader(258)); }), "null ValidPtr");
}

}  // namespace
}  // namespace Zel::NboAttrLog

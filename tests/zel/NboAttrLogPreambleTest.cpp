// The connection preamble: what a peer must send first, and how a wrong one is refused.
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel/NboAttrLogPipe.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::flushable;
using Testing::pipe;

void feed(In& in, std::vector<U8> const& bytes) { in.bytesIs(bytes.data(), bytes.size()); }

// Turns the refusal into text that can be searched. "accepted" means only that nothing was thrown,
// which also holds for a preamble that is still incomplete.
std::string refusalOf(In& in) {
   try {
      in.preambleAccepted();
   } catch (RangeException const& e) {
      return e.message().stdString();
   }
   return "accepted";
}

// The preamble is four magic bytes and a four-byte big-endian version. A correct but partial one
// gives false and no exception, so the caller can wait for more bytes.
TEST(NboAttrLogPreamble, IsMagicThenVersionAndIsAcceptedOnceWhole) {
   auto out = Out::outIs();
   out->preambleIs();
   out->nextHeaderIs(MsgHeader{EntityId(1), 136, true, 0, 0, false});
   out->messageDone();
   std::vector<U8> bytes = flushable(*out);
   ASSERT_GE(bytes.size(), preambleSize);
   EXPECT_EQ(std::vector<U8>(bytes.begin(), bytes.begin() + preambleSize),
             (std::vector<U8>{'Z', 'E', 'L', '\n', 0, 0, 0, 1}));

   auto in = In::inIs(256);
   for (std::size_t i = 0; i < preambleSize; ++i) {
      EXPECT_FALSE(in->preambleAccepted());
      in->bytesIs(&bytes[i], 1);
   }
   EXPECT_TRUE(in->preambleAccepted());
   feed(*in, std::vector<U8>(bytes.begin() + preambleSize, bytes.end()));
   // Were the eight bytes still there, nextHeader() would take the magic for a frame length.
   EXPECT_EQ(in->nextHeader().attrId, 136) << "the preamble was not consumed";
}

// Two wrong bytes are enough for a refusal, without waiting for all eight. The message shows them
// in hexadecimal: 'G' is 47 and 'E' is 45.
TEST(NboAttrLogPreamble, APeerOfAnotherProtocolIsRefusedAtItsFirstBytes) {
   auto in = In::inIs(256);
   feed(*in, {'G', 'E'});
   EXPECT_NE(refusalOf(*in).find("not an attribute log (it sent 47 45)"), std::string::npos)
       << refusalOf(*in);
   EXPECT_EQ(in->bufferedBytes(), 2u) << "a refused preamble must consume nothing";
}

TEST(NboAttrLogPreamble, APeerOfAnotherVersionIsRefused) {
   auto in = In::inIs(256);
   feed(*in, {'Z', 'E', 'L', '\n', 0, 0, 0, 2});
   EXPECT_NE(refusalOf(*in).find("version 2, this process version 1"), std::string::npos)
       << refusalOf(*in);
   // The magic is right and the version is not, and still all eight bytes stay in the buffer.
   EXPECT_EQ(in->bufferedBytes(), preambleSize);
}

// An open header is already in the buffer, so a preamble written now would end up inside that
// message's payload.
TEST(NboAttrLogPreamble, IsNeverPartOfAMessage) {
   auto out = Out::outIs();
   out->nextHeaderIs(MsgHeader{EntityId(1), 136, true, 0, 0, false});
   std::size_t before = out->bufferedBytes();
   EXPECT_THROW(out->preambleIs(), RangeException);
   EXPECT_EQ(out->bufferedBytes(), before);
}

}  // namespace
}  // namespace Zel::NboAttrLog

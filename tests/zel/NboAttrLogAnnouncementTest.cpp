// An entity announcement read the way a demuxer reads one: the list of type ids is walked until
// a section marker, whatever the names, and each section is found where it was written.
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel/NboAttrLogPipe.h"

namespace Zel::NboAttrLog {
namespace {

using Testing::pipe;

TEST(NboAttrLogAnnouncement, SectionsAreFoundByWalkingTheTypeIds) {
   std::vector<TypeId> const types = {TypeId("Hostwatch::IntfStatus"),
                                      TypeId("Hostwatch::GeneralStatus"),
                                      TypeId(std::string(255, '\0'))};
   auto out = Out::outIs();
   out->nextHeaderIs(MsgHeader{EntityId(1), 136, true, 0, 0, false});
   out << Connection::Out::tokenBegin;
   out->currentPayloadSectionIs(payloadSectionTypeIds);
   for (TypeId const& t : types) out << t;
   out->currentPayloadSectionIs(payloadSectionConstructorArgs);
   out << U8(9);
   out->bytesIs("Ethernet1", 9);
   out->currentPayloadSectionIs(payloadSectionEntityId);
   out << EntityId(0x2b) << Connection::Out::tokenEnd;

   auto in = In::inIs(1024);
   pipe(*out, *in);
   MsgHeader h = in->nextHeader();
   EXPECT_EQ(h.entityId, EntityId(1));
   EXPECT_EQ(h.attrId, 136);
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenBegin);
   EXPECT_EQ(in->nextPayloadSection(), payloadSectionTypeIds);
   std::vector<TypeId> read;
   while (!in->atPayloadSection()) read.push_back(in->nextTypeId());
   EXPECT_EQ(read, types);
   EXPECT_EQ(in->nextPayloadSection(), payloadSectionConstructorArgs);
   char name[9];
   ASSERT_EQ(in->nextU8(), 9);
   in->nextBytes(name, sizeof name);
   EXPECT_EQ(std::string(name, sizeof name), "Ethernet1");
   EXPECT_EQ(in->nextPayloadSection(), payloadSectionEntityId);
   EXPECT_EQ(in->nextEntityId(), EntityId(0x2b));
   EXPECT_EQ(in->nextToken(), Connection::Out::tokenEnd);
   EXPECT_EQ(in->unreadBytes(), 0u);
}

}  // namespace
}  // namespace Zel::NboAttrLog
